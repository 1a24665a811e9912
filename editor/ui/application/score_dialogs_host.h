// The frame's steps for the import dialog and the tempo edit dialog: each is
// shown while its field of the application is present, and what the user
// chose there becomes the score-import job or an undoable tempo edit.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/application/view/import_dialog.h"
#include "editor/ui/application/view/tempo_dialog.h"

namespace editor::ui {

// While `import_dialog` is present: the dialog, then its outcome.
void host_import_dialog(VelmoraApp& app);

// Cancel drops the dialog with the status "Import cancelled"; Import drops
// it and queues the score import with a copy of the plug-in score formats,
// labelled "Importing score...". Nothing keeps the dialog open.
void apply_import_outcome(VelmoraApp& app, ImportDialogOutcome outcome);

// While a tempo edit is pending: takes it out as the working copy, shows the
// dialog with the document's ticks per bar, then applies the outcome.
void host_tempo_dialog(VelmoraApp& app);

// None puts the working copy back for the next frame. Apply and Remove push
// an undo snapshot, mark the document changed, set or remove the anchor
// with the notes kept at their wall-clock times, invalidate what the tempo
// change made stale and set their status, whatever the edit changed. Cancel
// does nothing.
void apply_tempo_outcome(VelmoraApp& app, TempoAnchorRequest working, TempoEditAction action);

} // namespace editor::ui
