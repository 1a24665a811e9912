// The editor's three modes of the piano roll.
#pragma once

#include <cstdint>
#include <string_view>

namespace editor::ui {

enum class EditorMode : std::uint8_t { Plan, Timing, Pitch };

// "Plan", "Timing", "Pitch": the name developer views show.
constexpr std::string_view editor_mode_name(EditorMode mode) {
    switch (mode) {
    case EditorMode::Plan:
        return "Plan";
    case EditorMode::Timing:
        return "Timing";
    case EditorMode::Pitch:
        return "Pitch";
    }
    return "Plan";
}

} // namespace editor::ui
