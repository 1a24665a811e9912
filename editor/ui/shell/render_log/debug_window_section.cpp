#include "editor/ui/shell/render_log/debug_window_section.h"

#include "editor/ui/shell/render_log/debug_progress_controls.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace editor::ui::render_log {

namespace {

// The debug window's scroll area: the child window whose name the toolkit
// made from the window's name and kDebugScrollId.
ImGuiWindow* debug_scroll_area(const ImGuiWindow& debug) {
    for (ImGuiWindow* child : debug.DC.ChildWindows) {
        const std::string_view name = child->Name;
        const std::size_t slash = name.rfind('/');
        if (slash != std::string_view::npos && name.substr(slash + 1).starts_with(kDebugScrollId)) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

bool append_debug_progress_rows(ImGuiContext& context, shell::RenderProgress& progress,
                                settings::UiLanguage language) {
    ImGui::SetCurrentContext(&context);
    ImGuiWindow* debug = ImGui::FindWindowByID(ImHashStr(kDebugWindowId));
    if (debug == nullptr || !debug->Active || debug->SkipItems) {
        return false;
    }
    ImGuiWindow* scroll = debug_scroll_area(*debug);
    if (scroll == nullptr || !scroll->Active) {
        return false;
    }
    // Both windows take more content this frame: Begin on a window already
    // begun in the frame appends to it and changes nothing else.
    ImGui::Begin(debug->Name);
    ImGui::Begin(scroll->Name, nullptr, scroll->Flags);
    const bool open = !scroll->SkipItems && ImGui::TreeNodeBehaviorIsOpen(ImGui::GetID(kDebugRenderSectionId),
                                                                          ImGuiTreeNodeFlags_DefaultOpen);
    if (open) {
        show_debug_progress_rows(progress, language);
    }
    // Closed as EndChild closes it, without adding the area to the window
    // a second time.
    context.WithinEndChild = true;
    ImGui::End();
    context.WithinEndChild = false;
    ImGui::End();
    return open;
}

} // namespace editor::ui::render_log
