// The top strip of the main window. With the custom frame the editor draws
// its own title bar ("velmora_csd", 34 points high): the application mark,
// the menus, the project title over a region that moves and maximizes the
// window, and the minimize, maximize or restore, and close buttons. Without
// it the system draws the title bar and the editor only a menu bar ("menu").
#pragma once

#include "editor/ui/platform/frame_input.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/title_bar/project_title.h"
#include "editor/ui/shell/title_bar/title_bar_layout.h"

#include <cstdint>
#include <functional>

namespace editor::ui {

enum class WindowButtonGlyph : std::uint8_t { Maximize, Restore, Close };

// Paints one window button: when hovered, its rect filled red (danger) or
// light grey first; then its glyph, white on a hovered danger button.
void paint_win_btn(ImDrawList& draw, ChromeRect rect, bool hovered, WindowButtonGlyph glyph, bool danger);

// The window gestures of the item just submitted: a drag that starts on it
// moves the window; a click on it whose release completes a double click of
// the primary button (count exactly 2) toggles the maximized state.
void handle_drag_region(const FrameInput& input, bool clicked, bool maximized, ViewportCommands& commands);

// Draws the custom title bar over `bar` (its full width, 34 high), with
// `menus` drawing the menu strip; window commands go into `commands`. True
// when the close button was clicked in this frame.
bool show_title_bar(const FrameInput& input, ChromeRect bar, const ProjectTitle& title,
                    const std::function<void()>& menus, ViewportCommands& commands);

// Draws the plain menu bar across the top of the window (system decorations
// on); the panel's height is the toolkit's menu-bar height. Returns it.
float show_os_menu_bar(float width, const std::function<void()>& menus);

} // namespace editor::ui
