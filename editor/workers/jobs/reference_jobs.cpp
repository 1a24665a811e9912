/*
 * Attaches a recording to a voice channel as its reference audio, or takes that audio away, in the
 * project file and in its workspace copy. An import stores the audio in both files first, then
 * saves a score whose cast names it; the earlier rows are remembered so that a failed project save
 * can be undone. A deletion goes the other way round, score first and audio second. Project and
 * workspace may be the same path, and both jobs test for that because the second half of the work
 * would otherwise meet the results of the first.
 */
#include "editor/workers/jobs/reference_jobs.h"

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/project/project_files.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/project_jobs.h"
#include "editor/workers/jobs/score_job_frame.h"
#include "project_store/project_store.h"
#include "project_store/reference_settings.h"

#include <fmt/format.h>

namespace editor::workers {

namespace ps = project_store;

namespace {

// Channels count from 0 and the ids from 1: channel 0 gives "voice-1" and channel 15 "voice-16".
// The sum is taken in unsigned, so it does not wrap at 255.
std::string voice_track_id(std::uint8_t channel) {
    return fmt::format("voice-{}", static_cast<unsigned>(channel) + 1);
}

// The cast name a recording gives: its file stem trimmed of white space, or
// "Reference" when that is empty or not UTF-8.
std::string reference_cast_name(const std::filesystem::path& source) {
    // Only the last extension is dropped: " lead take .wav" gives "lead take", and "take.01.wav"
    // gives "take.01". A name of nothing but blanks before the extension trims to empty and falls
    // back to "Reference".
    const std::string stem = source.stem().native();
    if (!base::is_valid_utf8(stem)) {
        return "Reference";
    }
    const std::string_view trimmed = base::trim_white_space(stem);
    return trimmed.empty() ? "Reference" : std::string(trimmed);
}

// The track's reference row before the import touches it.
using EarlierRow = std::optional<ps::AudioTrack>;

// Puts back what a file held before the import: the earlier row, or no row.
// Errors are ignored: this runs only on the way out of a failure.
void restore_reference(const std::filesystem::path& project, const std::string& track_id,
                       const EarlierRow& earlier) {
    // Opens a store of its own, so it can be called after the import's stores have closed. A file
    // that will not open is left as it is.
    auto store = ps::ProjectStore::open(project);
    if (!store) {
        return;
    }
    if (earlier) {
        (void)store->replace_audio(track_id, ps::AudioRole::Reference, earlier->sample_rate,
                                   earlier->channels, earlier->metadata_ron, earlier->samples);
    } else {
        (void)store->remove_audio_for_track(track_id, ps::AudioRole::Reference);
    }
}

// Reads the track's earlier row and imports the recording over it.
std::expected<EarlierRow, ps::StoreError> import_keeping_earlier(ps::ProjectStore& store,
                                                                 const std::string& track_id,
                                                                 const std::filesystem::path& source,
                                                                 const std::string& metadata) {
    // Must come before the import, which replaces the row. Two kinds of absence are kept apart: an
    // error means the read failed and stops the import, while an empty optional means the track
    // had no reference yet, which is normal and tells restore_reference to remove the row.
    auto earlier = store.latest_audio_for_track(track_id, ps::AudioRole::Reference);
    if (!earlier) {
        return std::unexpected(std::move(earlier.error()));
    }
    if (auto imported = store.import_reference(track_id, source, metadata); !imported) {
        return std::unexpected(std::move(imported.error()));
    }
    return std::move(*earlier);
}

} // namespace

DialogPick reference_audio_filters() {
    return DialogPick::static_filters({{"Reference audio", {"wav", "flac"}}});
}

IoResult run_import_reference(const job::ImportReference& job, const JobContext& context) {
    auto chosen = WorkerHost::pick_file(reference_audio_filters());
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    const std::filesystem::path source = std::move(**chosen);
    if (!job.document) {
        return result::Failed{"Import reference: no document"};
    }

    const std::string track_id = voice_track_id(job.channel);
    // When both paths are equal, the workspace steps below act on the project file a second time.
    // The flag decides which earlier row and which head can then be trusted.
    const bool one_file = job.workspace_path == job.project_path;
    // Declared outside the block because the failed save further down still needs them after the
    // project store has closed.
    EarlierRow project_earlier;
    EarlierRow workspace_earlier;
    {
        auto store = ps::ProjectStore::open(job.project_path);
        if (!store) {
            return result::Failed{fmt::format("Open project: {}", store.error().message())};
        }
        ps::ReferenceSettings settings;
        // The source path is stored as readable text. For a name that is not valid UTF-8 it is
        // lossy, so the import itself takes `source` and not this string.
        settings.source_path = base::utf8_lossy(source.native());
        auto metadata = ps::write_reference_settings(settings);
        if (!metadata) {
            return result::Failed{fmt::format("Reference metadata: {}", base::message(metadata.error()))};
        }
        auto imported = import_keeping_earlier(*store, track_id, source, *metadata);
        if (!imported) {
            return result::Failed{fmt::format("Import reference: {}", imported.error().message())};
        }
        project_earlier = std::move(*imported);
        workspace_earlier = project_earlier;
        std::expected<void, ps::StoreError> mirrored;
        if (auto workspace = ps::ProjectStore::open(job.workspace_path); !workspace) {
            mirrored = std::unexpected(std::move(workspace.error()));
        } else if (auto earlier = import_keeping_earlier(*workspace, track_id, source, *metadata); !earlier) {
            mirrored = std::unexpected(std::move(earlier.error()));
        } else {
            // With one file, the row just read is the recording that was imported into it a moment
            // ago, not what the user had before. Keeping the copy of project_earlier avoids taking
            // the new audio for the old.
            if (!one_file) {
                workspace_earlier = std::move(*earlier);
            }
            mirrored = workspace->checkpoint();
        }
        if (!mirrored) {
            // The score has not been saved yet, so putting the audio row back is enough to undo
            // the import in the project file.
            restore_reference(job.project_path, track_id, project_earlier);
            return result::Failed{
                fmt::format("Import reference workspace cache: {}", mirrored.error().message())};
        }
    } // the project file closes here, before the score is saved into it

    // The cast is set on a copy, so the job's own document stays as it was for the failure path
    // below.
    auto document = std::make_shared<score::ScoreDocument>(*job.document);
    document->cast_mut(score::MidiChannel(job.channel)) =
        score::VocalCast::reference_audio(reference_cast_name(source));

    auto saved = project::save_over(job.project_path, *document, job.settings, job.project_head);
    if (!saved) {
        restore_reference(job.project_path, track_id, project_earlier);
        if (!one_file) {
            restore_reference(job.workspace_path, track_id, workspace_earlier);
        }
        // Hands over the job's document, not the changed copy: the audio has just been put back,
        // and a workspace score with the new cast would name a recording that is no longer stored.
        return project_save_failure("Save imported reference voice", job.project_path, saved.error(),
                                    job.workspace_path, *job.document, job.settings);
    }
    // The workspace is saved without an expected head, so this write is not refused for a state
    // that has moved on.
    auto synced = project::save_over(job.workspace_path, *document, job.settings, std::nullopt);
    if (!synced) {
        return result::Failed{fmt::format("Sync imported reference workspace: {}", synced.error().text())};
    }
    // The head must be that of the last save to the project file. With two files that is the first
    // save; with one file the second save went over the first, and returning saved->head would
    // make the next save look like a conflict.
    return result::ImportReference{source, std::move(document), job.channel,
                                   one_file ? synced->head : saved->head};
}

IoResult run_delete_reference_voice(const job::DeleteReferenceVoice& job) {
    if (!job.document) {
        return result::Failed{"Save deleted reference voice: no document"};
    }
    const std::string track_id = voice_track_id(job.channel);
    auto document = std::make_shared<const score::ScoreDocument>(*job.document);
    const bool one_file = job.workspace_path == job.project_path;
    // The score is saved before any audio is removed, so a refused save returns with the
    // recordings still in place. The document is written as it was given; no cast is changed here.
    auto saved = project::save_over(job.project_path, *document, job.settings, job.project_head);
    if (!saved) {
        return project_save_failure("Save deleted reference voice", job.project_path, saved.error(),
                                    job.workspace_path, *job.document, job.settings);
    }
    if (!one_file) {
        if (auto saved = project::save_with_settings(job.workspace_path, *document, job.settings); !saved) {
            return result::Failed{fmt::format("Sync deleted reference workspace: {}", saved.error().text())};
        }
    }
    // Reached after the score is saved in both files. A failure from here on leaves audio behind
    // but does not take back the saved score.
    if (auto removed = remove_reference_audio(job.project_path, track_id); !removed) {
        return result::Failed{fmt::format("Delete reference audio: {}", removed.error().message())};
    }
    if (!one_file) {
        if (auto removed = remove_reference_audio(job.workspace_path, track_id); !removed) {
            return result::Failed{
                fmt::format("Delete reference workspace cache: {}", removed.error().message())};
        }
    }
    return result::DeleteReferenceVoice{std::move(document), job.channel, saved->head};
}

std::expected<void, ps::StoreError> remove_reference_audio(const std::filesystem::path& project,
                                                           std::string_view track_id) {
    // The store lives for this call alone, so the two files of a deletion are opened one after the
    // other and not held together.
    auto store = ps::ProjectStore::open(project);
    if (!store) {
        return std::unexpected(std::move(store.error()));
    }
    if (auto removed = store->remove_audio_for_track(track_id, ps::AudioRole::Reference); !removed) {
        return std::unexpected(std::move(removed.error()));
    }
    return {};
}

} // namespace editor::workers
