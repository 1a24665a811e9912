/*
 * Runs the dialog, the read and the import in that order, returns at the first one that fails, and
 * hands path, channel list, hint and bytes on in one result.
 */
#include "editor/workers/jobs/choose_score.h"

#include "editor/im_export/io_registry.h"
#include "editor/workers/host/import_hint.h"
#include "editor/workers/jobs/score_job_frame.h"

namespace editor::workers {

IoResult choose_score(const JobContext& context) {
    auto picked = pick_and_read_score_file(
        DialogPick::static_filters({{"Score", {"mid", "midi", "musicxml", "xml"}}}), context);
    if (!picked) {
        return std::move(picked.error());
    }
    // The hint is made from the picked path and moved into the result only after the import has
    // used it.
    im_export::ImportOptions options;
    options.hint = import_hint_for_path(picked->path);
    // Only the built-in formats inspect: plug-in formats are never asked here.
    auto imported = im_export::IoRegistry::with_builtins().import_score(*picked->bytes, options);
    if (!imported) {
        return result::Failed{"score inspection: " + imported.error().display()};
    }
    return result::ChooseScore{std::move(picked->path), note_channels(imported->score.notes),
                               std::move(options.hint), std::move(picked->bytes)};
}

} // namespace editor::workers
