/*
 * Turns score bytes into an import result along two paths: one takes the bytes and options its job
 * already carries, the other first asks for a file and imports it under a plug-in format hint.
 * Both hand the registry's output to one function that derives the lyrics line and note counts and
 * then gives the score away as a shared read-only document. A cancelled job or failed import
 * returns before that function runs.
 */
#include "editor/workers/jobs/import_score.h"

#include "editor/im_export/plugin_io_adapter.h"
#include "editor/score/long_lyrics.h"
#include "editor/workers/jobs/score_job_frame.h"

#include <fmt/format.h>

namespace editor::workers {

result::ImportScore imported_score_result(std::filesystem::path path, im_export::ImportResult imported,
                                          std::optional<score::MidiChannel> target_channel) {
    result::ImportScore done;
    done.path = std::move(path);
    for (im_export::IoWarning& warning : imported.warnings) {
        done.warnings.push_back(std::move(warning.message));
    }
    // The lyrics line and both note counts read the notes in place, so they have to come before
    // the score is moved into the document.
    done.lyrics = lyrics_line(imported.score.notes);
    // The lyrics panel holds the line; a longer one is cut here, where the
    // import's lyrics are cut, and told among its warnings.
    if (done.lyrics && score::cut_lyrics_text(*done.lyrics)) {
        done.warnings.push_back(score::long_lyrics_messages({.lyrics = 0, .lyrics_text = true}).front());
    }
    done.note_count = imported.score.notes.size();
    done.vocal_note_count = count_vocal_notes(imported.score.notes);
    done.document = std::make_shared<const score::ScoreDocument>(std::move(imported.score));
    done.target_channel = target_channel;
    return done;
}

IoResult import_score(job::ImportScore job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    const im_export::IoRegistry registry = job.plugin_formats.empty()
                                               ? im_export::IoRegistry::with_builtins()
                                               : im_export::registry_with_plugins(job.plugin_formats);
    // A null byte pointer becomes an empty span, so the registry still gets the call and decides
    // the outcome. The span only views the job's bytes, which the by-value job keeps alive until
    // the return.
    const std::span<const std::uint8_t> bytes =
        job.bytes ? std::span<const std::uint8_t>(*job.bytes) : std::span<const std::uint8_t>();
    auto imported = registry.import_score(bytes, job.options);
    if (!imported) {
        return result::Failed{"score import: " + imported.error().display()};
    }
    return imported_score_result(std::move(job.path), std::move(*imported), job.options.destination_channel);
}

IoResult import_plugin_format(job::ImportPluginFormat job, const JobContext& context) {
    DialogPick pick;
    pick.filters.push_back({format_filter_name(job.label),
                            format_filter_extensions(job.extensions, kPluginImportFallbackExtension)});
    auto picked = pick_and_read_score_file(std::move(pick), context);
    if (!picked) {
        // The error is already a finished IoResult, so it passes through without the plug-in
        // import prefix.
        return std::move(picked.error());
    }
    im_export::ImportOptions options;
    options.hint = im_export::FormatHint::plugin(job.format_id);
    options.auto_slur = true;
    auto imported =
        im_export::registry_with_plugins(job.plugin_formats).import_score(*picked->bytes, options);
    if (!imported) {
        return result::Failed{fmt::format("plugin import ({}): {}", job.label, imported.error().display())};
    }
    return imported_score_result(std::move(picked->path), std::move(*imported), std::nullopt);
}

} // namespace editor::workers
