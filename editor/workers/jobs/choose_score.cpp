#include "editor/workers/jobs/choose_score.h"

#include "editor/im_export/io_registry.h"
#include "editor/workers/host/import_hint.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/score_job_frame.h"

namespace editor::workers {

IoResult choose_score(const JobContext& context) {
    auto chosen =
        WorkerHost::pick_file(DialogPick::static_filters({{"Score", {"mid", "midi", "musicxml", "xml"}}}));
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    std::filesystem::path path = std::move(**chosen);
    auto bytes = read_score_file(path);
    if (!bytes) {
        return result::Failed{std::move(bytes.error())};
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    im_export::ImportOptions options;
    options.hint = import_hint_for_path(path);
    // Only the built-in formats inspect: plug-in formats are never asked here.
    auto imported = im_export::IoRegistry::with_builtins().import_score(**bytes, options);
    if (!imported) {
        return result::Failed{"score inspection: " + imported.error().display()};
    }
    return result::ChooseScore{std::move(path), note_channels(imported->score.notes), std::move(options.hint),
                               std::move(*bytes)};
}

} // namespace editor::workers
