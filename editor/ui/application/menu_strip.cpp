/*
 * Draws the four drop-down menus and hands each body the key chords it shows. The chord labels are
 * gathered each frame into one array in table order, then cut into consecutive slices for File,
 * Edit and View; Help gets none. After a body has run, a shared rule decides whether its drop-down
 * closes.
 */
#include "editor/ui/application/menu_strip.h"

#include "editor/ui/foundation/translate.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>

namespace editor::ui {

namespace {

using keybinds::KeyAction;

// The actions whose chords the menus show, File's, then Edit's, then View's.
constexpr std::array kMenuActions = {
    KeyAction::New,
    KeyAction::Open,
    KeyAction::Save,
    KeyAction::SaveAs,
    KeyAction::ImportScore,
    KeyAction::ExportLabels,
    KeyAction::ExportStems,
    KeyAction::Bake,
    KeyAction::Quit,
    KeyAction::Undo,
    KeyAction::Redo,
    KeyAction::SelectAll,
    KeyAction::ClearSelection,
    KeyAction::Copy,
    KeyAction::Paste,
    KeyAction::Delete,
    KeyAction::SlurSelection,
    KeyAction::ToggleAllVoices,
    KeyAction::ToggleWarnings,
    KeyAction::ToggleVoiceMixer,
    KeyAction::DebugToggle,
    KeyAction::Casts,
    KeyAction::Settings,
};
// These sizes cut the table into slices: File takes entries 0 to 8, Edit 9 to 16, View 17 to 22.
// The assertion checks only their sum, so an entry moved from one group to another needs both
// sizes changed by hand.
constexpr std::size_t kFileShortcuts = 9;
constexpr std::size_t kEditShortcuts = 8;
constexpr std::size_t kViewShortcuts = 6;
static_assert(kMenuActions.size() == kFileShortcuts + kEditShortcuts + kViewShortcuts);

// The close-on-click rule for the open drop-down: a click in it (pressed and
// released there) closes it at the end of the frame, unless a sub-menu of it
// is open (that one closes instead); a click outside is the toolkit's own
// business. Escape closes it whatever is open.
void close_on_click_or_escape() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Inside the drop-down, the begin stack reaches down to the drop-down itself. A longer open
    // stack therefore means a popup is open below it.
    const bool submenu_open = g.OpenPopupStack.Size > g.BeginPopupStack.Size;
    // The false turns key repeat off, so a held Escape counts once.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const ImGuiWindow* drop_down = ImGui::GetCurrentWindow();
    // MouseClickedPos is where the button went down. The release of a press on the menu's title,
    // which lies outside the drop-down, is therefore not taken for a click on an entry.
    const bool clicked_inside =
        ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        drop_down->Rect().Contains(ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left]);
    if (escape || (clicked_inside && !submenu_open)) {
        ImGui::CloseCurrentPopup();
    }
}

} // namespace

void menustrip(VelmoraApp& app, ViewportCommands& commands) {
    const settings::UiLanguage language = app.settings.language;
    std::array<std::string, kMenuActions.size()> shortcuts;
    for (std::size_t i = 0; i < kMenuActions.size(); ++i) {
        shortcuts[i] = app.settings.keybinds.label(kMenuActions[i]);
    }
    // The spans only view `shortcuts`, which must outlive the menu bodies called below.
    const std::span<const std::string> all(shortcuts);
    const std::span<const std::string> file = all.subspan(0, kFileShortcuts);
    const std::span<const std::string> edit = all.subspan(kFileShortcuts, kEditShortcuts);
    const std::span<const std::string> view = all.subspan(kFileShortcuts + kEditShortcuts, kViewShortcuts);

    // ImGui takes the id from the part after "###", so the menu keeps its identity when the
    // translated title changes.
    if (ImGui::BeginMenu(foundation::tr_id(language, "menu-file").append("###menu-file").c_str())) {
        file_menu_body(app, commands, file);
        // Must run between BeginMenu and EndMenu, while the drop-down is the current window and
        // popup.
        close_on_click_or_escape();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(foundation::tr_id(language, "menu-edit").append("###menu-edit").c_str())) {
        edit_menu_body(app, edit);
        close_on_click_or_escape();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(foundation::tr_id(language, "menu-view").append("###menu-view").c_str())) {
        // The flags are bound by position and are all bool references, so a swapped pair would
        // still compile and switch the wrong panel.
        view_menu_body(ViewMenuFlags{app.show_all_voices, app.show_warnings, app.mixer_expanded,
                                     app.dev_tools_open, app.models_open, app.plugins_open,
                                     app.settings_open},
                       language, view);
        close_on_click_or_escape();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(foundation::tr_id(language, "menu-help").append("###menu-help").c_str())) {
        help_menu_body(language, app.about_open, app.licenses_open);
        close_on_click_or_escape();
        ImGui::EndMenu();
    }
}

} // namespace editor::ui
