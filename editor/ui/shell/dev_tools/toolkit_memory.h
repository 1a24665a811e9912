// What the toolkit keeps of the current frame, for the developer tools'
// memory window: how many widgets it keeps state for, its layers (the
// visible top-level windows, popups and tooltips) in paint order, and the
// widget that holds the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;

namespace editor::ui::dev_tools {

struct ToolkitMemory {
    std::size_t widgets = 0;         // widgets with state kept across frames
    std::vector<std::string> layers; // back to front
    std::optional<std::uint32_t> focus;
};

ToolkitMemory toolkit_memory(const ImGuiContext& context);

// The low 16 bits of a widget id as four upper-case hexadecimal digits, or
// "-" for no widget.
std::string short_widget_id(std::optional<std::uint32_t> id);

} // namespace editor::ui::dev_tools
