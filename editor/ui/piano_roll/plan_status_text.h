// What the engine lanes and the Pitch-mode status say while the engine has
// no result for the active voice, by the state of its phone plan.
#pragma once

#include "editor/ui/piano_roll/piano_roll_frame.h"

#include <string_view>

namespace editor::ui {

// "has nothing to infer", "has no language plan", "is running...", and "not
// requested yet" for Ready and any other value.
std::string_view plan_status_phrase(PlanStatus status);
// The hint that goes with the phrase.
std::string_view plan_status_hint(PlanStatus status);

} // namespace editor::ui
