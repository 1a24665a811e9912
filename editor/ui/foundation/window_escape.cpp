/*
 * Decides from the toolkit's state in this frame whether Escape is meant for the window itself.
 */
#include "editor/ui/foundation/window_escape.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui::foundation {

bool escape_closes_window() {
    // The false leaves out key repeats, so a held Escape counts once.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) &&
           ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::GetActiveID() == 0 &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

} // namespace editor::ui::foundation
