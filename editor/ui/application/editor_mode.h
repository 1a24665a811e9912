// The editor's three modes of the piano roll.
#pragma once

#include <cstdint>

namespace editor::ui {

enum class EditorMode : std::uint8_t { Plan, Timing, Pitch };

} // namespace editor::ui
