// The editor's start-up as debug events of the target "velmora::startup",
// one as each step ends: the step's name, the milliseconds since the program
// started ("since_start_ms") and those the step took, since the step before
// it ended ("step_ms"). Silent unless the log filter asks for them, e.g.
// VELMORA_LOG=velmora::startup=debug.
#pragma once

#include <string_view>

namespace editor::ui {

inline constexpr std::string_view kStartupTarget = "velmora::startup";

// Logs the end of the step `step` (a fixed name such as "fonts installed").
void mark_startup_step(std::string_view step);

} // namespace editor::ui
