/*
 * Reads one ToolkitMemory out of Dear ImGui's internal context by a single walk over its window
 * list, which is already in paint order, and leaves the context unchanged.
 */
#include "editor/ui/shell/dev_tools/toolkit_memory.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

namespace editor::ui::dev_tools {

namespace {

const char* layer_kind(ImGuiWindowFlags flags) {
    if ((flags & ImGuiWindowFlags_Tooltip) != 0) {
        return "tooltip";
    }
    // A modal carries the popup flag as well, so it has to be tested before the popup.
    if ((flags & ImGuiWindowFlags_Modal) != 0) {
        return "modal";
    }
    if ((flags & ImGuiWindowFlags_Popup) != 0) {
        return "popup";
    }
    return "window";
}

} // namespace

ToolkitMemory toolkit_memory(const ImGuiContext& context) {
    ToolkitMemory memory;
    for (const ImGuiWindow* window : context.Windows) {
        // Counted before the filter below, so children and hidden windows add their entries too.
        memory.widgets += static_cast<std::size_t>(window->StateStorage.Data.Size);
        // Children paint inside their parents; the fallback window only
        // holds stray widgets.
        const bool child = (window->Flags & ImGuiWindowFlags_ChildWindow) != 0;
        // Active is cleared when a frame begins and set again by Begin, so WasActive keeps in the
        // list those windows that the current frame has yet to reach.
        if (!child && !window->IsFallbackWindow && (window->Active || window->WasActive) && !window->Hidden) {
            memory.layers.push_back(fmt::format("{} {}", layer_kind(window->Flags), window->Name));
        }
    }
    if (context.ActiveId != 0) {
        memory.focus = context.ActiveId;
    }
    return memory;
}

std::string short_widget_id(std::optional<std::uint32_t> id) {
    if (!id) {
        return "-";
    }
    return fmt::format("{:04X}", *id & 0xFFFFu);
}

} // namespace editor::ui::dev_tools
