// Escape as the close key of a floating window: the window (or a part of
// it) has the keyboard, and no field being edited and no open drop-down or
// pop-up takes the key first. Asked right after the window begins, before
// its widgets see the key; the window closes after its last widget, as its
// close button would.
//
//   const bool escape = escape_closes_window();
//   ... widgets ...
//   ImGui::End();
//   if (escape) open = false;
#pragma once

namespace editor::ui::foundation {

// Whether Escape, pressed in this frame, closes the current window.
bool escape_closes_window();

} // namespace editor::ui::foundation
