// The failure notice: a small window over the piano roll that shows a
// failure the status line would let pass unseen (a project that did not
// open, a save refused because another editor saved the file first), its
// title in the error colour, until the user closes it. A refused save's
// notice offers Save As, the one way to keep the edits in a file.
//
// The window is not modal: the document under it stays editable.
#pragma once

#include "editor/ui/application/panel_layout.h"
#include "editor/ui/application/velmora_app.h"

namespace editor::ui {

// What the user did with the notice this frame.
enum class NoticeChoice : std::uint8_t { None, Close, SaveAs };

// Draws `app.notice`, when there is one, centred over `over`, and carries
// out the choice: Close drops the notice; Save As drops it and starts a save
// under a new name.
NoticeChoice show_failure_notice(VelmoraApp& app, const PanelRect& over);

} // namespace editor::ui
