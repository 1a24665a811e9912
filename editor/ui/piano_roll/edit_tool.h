// The piano roll's editing tools.
#pragma once

#include <cstdint>
#include <string_view>

namespace editor::ui {

enum class EditTool : std::uint8_t { Pointer, Pencil, Eraser, SplitJoin, Slur };

// The tool's name as developer views show it ("Pointer", "SplitJoin", ...).
constexpr std::string_view edit_tool_name(EditTool tool) {
    switch (tool) {
    case EditTool::Pointer:
        return "Pointer";
    case EditTool::Pencil:
        return "Pencil";
    case EditTool::Eraser:
        return "Eraser";
    case EditTool::SplitJoin:
        return "SplitJoin";
    case EditTool::Slur:
        return "Slur";
    }
    return "Pointer";
}

} // namespace editor::ui
