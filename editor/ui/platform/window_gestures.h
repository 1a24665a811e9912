// What the editor's own title bar asks of the system: moving the window with
// the pointer, iconifying it and maximizing or restoring it.
#pragma once

struct SDL_Window;

namespace editor::ui {

// Hands the pointer to the window manager, which moves the window until the
// primary button is released: the _NET_WM_MOVERESIZE request of the X11
// window-manager conventions, sent for the held primary button at the
// pointer's place. False when the window is not on X11, or when the button
// is no longer held (nothing is sent either way).
bool start_window_move(SDL_Window* window);

} // namespace editor::ui
