/*
 * Maps a plan state to a fixed phrase and its matching hint, keeping no state. Neither switch has
 * a default: Ready breaks out and shares the final return with any value that matches no case. The
 * views point at string literals, so callers may keep them.
 */
#include "editor/ui/piano_roll/plan_status_text.h"

namespace editor::ui {

std::string_view plan_status_phrase(PlanStatus status) {
    switch (status) {
    case PlanStatus::NoPlan:
        return "has nothing to infer";
    case PlanStatus::MissingLanguagePackage:
        return "has no language plan";
    case PlanStatus::Pending:
        return "is running...";
    case PlanStatus::Ready:
        break;
    }
    return "not requested yet";
}

std::string_view plan_status_hint(PlanStatus status) {
    switch (status) {
    case PlanStatus::NoPlan:
        return "Draw notes on this voice (B), or switch voice";
    case PlanStatus::MissingLanguagePackage:
        return "View / Plugins... - enable a language package (e.g. Dravito)";
    case PlanStatus::Pending:
        return "Results land here when inference finishes";
    case PlanStatus::Ready:
        break;
    }
    return "Switch to Timing/Pitch or edit a note to arm the preview";
}

} // namespace editor::ui
