/*
 * Draws the bar at the top of the window and the about and licences dialogs. The custom title bar
 * and the menu bar are alternatives picked by a setting, and both take the same menu callback.
 */
#include "editor/ui/application/window_chrome.h"

#include "editor/ui/application/menu_strip.h"
#include "editor/ui/application/panel_layout.h"
#include "editor/ui/shell/about/about_windows.h"
#include "editor/ui/shell/title_bar/title_bar.h"

namespace editor::ui {

float show_window_chrome(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands) {
    const auto menus = [&] { menustrip(app, commands); };
    if (!app.settings.custom_frame) {
        return show_os_menu_bar(input.display_width, menus);
    }
    const ProjectTitle title = project_title(app.project_path, app.document->name, app.dirty());
    const ChromeRect bar{ImVec2(0, 0), ImVec2(input.display_width, kTitleBarHeight)};
    if (show_title_bar(input, bar, title, menus, commands)) {
        if (app.dirty()) {
            // With unsaved edits the quit is only recorded here, and run_action is not called.
            app.pending_confirm = AppAction::Quit;
        } else {
            app.run_action(commands, AppAction::Quit);
        }
    }
    return kTitleBarHeight;
}

void show_about_windows(VelmoraApp& app) {
    if (app.about_open) {
        show_about_dialog(app.settings.language, app.about_open, app.licenses_open);
    }
    // Tested after the about dialog, which is handed the same flag, so a change made there counts
    // in this frame.
    if (app.licenses_open) {
        show_licenses_dialog(app.settings.language, app.licenses_open, license_catalog());
    }
}

} // namespace editor::ui
