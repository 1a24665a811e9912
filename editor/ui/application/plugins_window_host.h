// The plug-ins window in the frame: the registry loaded on first show, the
// window drawn, a requested rescan queued on the task lanes, and changed
// plug-ins carried into the language engine and the previews.
#pragma once

#include "editor/paths.h"
#include "editor/ui/application/velmora_app.h"

namespace editor::ui {

// Step 11 of the frame, only while `plugins_open` is set.
void host_plugins_window(VelmoraApp& app);

// What the window reported, carried out: an update request queues a rescan
// of `paths` (a refusal shows in the status line); changed plug-ins reload
// the language engine, then mark the sound stale in Plan mode (and the F0
// curve, when one is shown) or refresh the pitch effects in the others.
void apply_plugins_window_result(VelmoraApp& app, const AppPaths& paths, bool update_requested,
                                 bool plugins_changed);

} // namespace editor::ui
