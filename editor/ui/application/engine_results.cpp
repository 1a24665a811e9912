// The result handling's arms for installs, the first-run check, engine
// previews, baked and exported stems and stems read back from the sound
// cache. Stem results for a document that changed while they were made are
// dropped without a repaint; preview results for an older edit leave only
// their log lines.
#include "editor/ui/application/task_results.h"

#include "base/numeric.h"
#include "editor/project/vocal_render_source.h"
#include "editor/score/reference_track_ids.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::ui {

namespace {

// Turns stem entries into player tracks in the same order, leaving the entries intact so that
// callers can still read their ids and samples afterwards.
std::vector<playback::TrackBuffer> track_buffers(const std::vector<workers::result::StemEntry>& stems) {
    std::vector<playback::TrackBuffer> tracks;
    tracks.reserve(stems.size());
    for (const workers::result::StemEntry& stem : stems) {
        tracks.push_back(playback::TrackBuffer{stem.track_id, stem.samples, stem.start_frame,
                                               stem.sample_rate, stem.channels});
    }
    return tracks;
}

void give_player(VelmoraApp& app, std::vector<playback::TrackBuffer> tracks) {
    // The tracks are kept in audition_tracks even when there is no player. The player is served
    // first because the move below empties the list.
    if (app.audition) {
        app.audition->set_tracks(tracks);
    }
    app.audition_tracks = std::move(tracks);
    // The artifact ids belonged to the replaced tracks, so a caller with new ones must fill them
    // in after this call, as apply_stems_baked does.
    app.audition_stem_rows.clear();
}

// Does nothing without a curve. A curve that comes without a track id is taken to belong to the
// active voice.
void publish_stem_f0(VelmoraApp& app, std::optional<std::string>& track,
                     std::optional<render_data::RenderedF0>& f0) {
    if (!f0) {
        return;
    }
    std::string id = track ? std::move(*track) : project::voice_track_id(app.document->active_channel.value);
    app.publish_f0_vis_buf(std::move(id), std::move(*f0));
}

// Where a stem ends on the play timeline, in frames of a hundredth of a
// second, rounded up so that its last samples count; 0 for a stem without
// samples or rate, or one that ends before the timeline's start.
std::uint64_t stem_end_frames(const workers::result::StemEntry& stem) {
    if (!stem.samples || stem.channels == 0 || stem.sample_rate == 0) {
        return 0;
    }
    // The sample count covers all channels, so it is divided by the channels to get frames: 88200
    // stereo samples are 44100 frames.
    const std::int64_t length = base::saturating_cast<std::int64_t>(stem.samples->size() / stem.channels);
    const std::int64_t end = base::saturating_add(stem.start_frame, length);
    // The start may be negative. A stem of 600 frames that starts at -1000 ends at -400 and counts
    // as 0.
    if (end <= 0) {
        return 0;
    }
    const std::uint64_t rate = stem.sample_rate;
    const auto samples = static_cast<std::uint64_t>(end);
    const std::uint64_t seconds = samples / rate;
    // Whole seconds are split off first, so the factor 100 is applied to a remainder below the
    // rate and not to the full length. At 44100 Hz, 66150 frames give 1 second and a part of 50,
    // so 150; one frame more gives a part of 51, so 151.
    const std::uint64_t part = ((samples % rate) * 100 + rate - 1) / rate;
    return base::saturating_add(base::saturating_mul(seconds, std::uint64_t{100}), part);
}

// The preview target has all of its track: `frames` of it, the largest
// total seen kept.
void finish_preview_target(PreviewTarget& target, std::uint64_t frames) {
    target.state = PreviewTarget::State::Track;
    // Neither count ever goes down: with a total of 200 and a curve of 150 frames, total stays 200
    // and done rises to 200.
    target.total = std::max(target.total, frames);
    target.done = std::max(target.done, target.total);
    target.phase = PreviewPhase::Finished;
}

// A bake without an F0 curve ends the bake's target: the stem requests
// report no progress of the target, so nothing else would. The target
// counts the baked voice's stem (none when the voice had no notes to bake).
void finish_bake_target(PreviewTarget& target, const std::string& baked_voice,
                        const std::vector<workers::result::StemEntry>& stems) {
    // Only a target that is still waiting or running for the baked voice is ended. One for another
    // voice, or one already in another phase, keeps its state.
    if (target.is_none() || target.track_id != baked_voice ||
        (target.phase != PreviewPhase::Queued && target.phase != PreviewPhase::Running)) {
        return;
    }
    const auto stem = std::find_if(stems.begin(), stems.end(), [&](const workers::result::StemEntry& entry) {
        return entry.track_id == baked_voice;
    });
    finish_preview_target(target, stem == stems.end() ? 0 : stem_end_frames(*stem));
}

// A track counts as a reference by its id prefix or by being listed for the document, so ids
// without the prefix are found too.
bool is_reference_track(std::string_view id, const std::vector<std::string>& references) {
    return id.starts_with("reference-") ||
           std::find(references.begin(), references.end(), id) != references.end();
}

} // namespace

void VelmoraApp::publish_f0_vis_buf(std::string track_id, render_data::RenderedF0 curve) {
    // The length is read before the curve is moved away, and the id is copied before the target
    // may take it.
    const std::uint64_t frames = curve.values.size();
    f0_vis_track = track_id;
    f0_vis = std::move(curve);
    f0_vis_stale_ = false;
    // Without a target, one is made for this track, so that the finished state below has a voice
    // to stand for.
    if (preview_target.is_none()) {
        preview_target = PreviewTarget{};
        preview_target.track_id = std::move(track_id);
    }
    finish_preview_target(preview_target, frames);
}

void apply_model_installed(VelmoraApp& app, workers::result::InstallModel& installed) {
    const models::ModelInstallOutcome& outcome = installed.outcome;
    // Complete means that each of the known model parts was installed. A partial install still
    // reports its count below, but assigns no voice and leaves onboarding as it is.
    const bool complete =
        std::all_of(models::kModelParts.begin(), models::kModelParts.end(), [&](models::ModelPart part) {
            return std::find(outcome.parts.begin(), outcome.parts.end(), part) != outcome.parts.end();
        });
    if (complete) {
        if (outcome.assign_to_cast) {
            app.assign_model(score::MidiChannel(outcome.channel), outcome.model_id, outcome.name,
                             outcome.path);
        }
        // During setup only the old error is cleared, because the first-run check ends setup
        // (apply_first_run_passed). Outside setup a complete model settles onboarding at once and
        // closes the models window.
        if (app.setup_open) {
            app.setup.error.reset();
        } else {
            app.settings.onboarding_seen = true;
            app.models_open = false;
        }
    }
    app.status = fmt::format("Installed {} - {} ONNX parts", outcome.name, outcome.parts.size());
    app.render_progress.finish(fmt::format("{} model ready", outcome.name));
    // With setup open the next model is asked for after each install result, which chains the
    // downloads one by one.
    if (app.setup_open) {
        app.submit_next_setup_model();
    }
}

void apply_runtime_installed(VelmoraApp& app, workers::result::InstallRuntime& installed) {
    const runtime::RuntimeInstallOutcome& outcome = installed.outcome;
    app.settings.active_runtime = outcome.id;
    // Pending previews would run against the old runtime; the running job
    // is left to finish.
    workers::PendingIoJobs& pending = app.io.lane(workers::TaskLane::Engine).pending;
    // The ids are collected first, because removing jobs while walking the queue would upset the
    // iteration.
    std::vector<workers::TaskId> previews;
    for (const workers::PendingIoJob& job : pending.queue) {
        if (workers::is_preview_job(job.job)) {
            previews.push_back(job.task_id);
        }
    }
    for (const workers::TaskId id : previews) {
        // A job is known both to the lane's queue and to the coordinator, so it is taken out of
        // both. The preview count is then renewed from what is left.
        pending.remove(id);
        app.io.coordinator.cancel_queued(id);
    }
    recount_previews(app);
    app.render_progress.finish(fmt::format("{} {} installed", outcome.id, outcome.version));
    app.status = fmt::format("ONNX Runtime ready at {}", outcome.library.string());
    // The ready status is set before the restart is requested, so that a refusal replaces it with
    // the reason.
    if (auto restarted = app.io.submit_job(workers::job::RestartEngine{}, app.repaint); !restarted) {
        app.status = fmt::format("ONNX Runtime installed, but the engine could not restart: {}",
                                 restarted.error().message());
    }
    // Moving to the next revision replaces the previews cancelled above and makes
    // apply_engine_preview drop the result of one still running on the old runtime. Plan mode
    // needs no preview.
    if (app.mode != EditorMode::Plan) {
        app.schedule_engine_preview(app.edit_revision + 1);
    }
}

void apply_first_run_passed(VelmoraApp& app, const workers::result::FirstRunInference& passed) {
    app.settings.onboarding_seen = true;
    app.setup_open = false;
    app.setup.error.reset();
    app.status = fmt::format("Setup complete - first inference passed ({} frames, {} samples)", passed.frames,
                             passed.samples);
    app.render_progress.finish("first inference passed - nothing saved");
}

// Cached stems can be played even when they no longer match the document; stems_current then only
// decides whether the sound is marked stale and what the status says.
void apply_sound_cache_loaded(VelmoraApp& app, workers::result::LoadSoundCache& loaded) {
    app.track_mixes = std::move(loaded.mixes);
    give_player(app, std::move(loaded.tracks));
    // Comes after both the mixes and the tracks are in place, since these are the state the new
    // parameters have to fit.
    app.publish_audition_mix_params();
    app.set_sound_current(loaded.stems_current);
    app.status =
        loaded.stems_current
            ? fmt::format("Loaded {} cached audition stem(s)", app.audition_tracks.size())
            : fmt::format("Loaded {} cached audition stem(s) - sound stale", app.audition_tracks.size());
}

void apply_engine_preview(VelmoraApp& app, workers::result::Preview& preview) {
    if (preview.engine) {
        app.render_progress.set_engine_info(preview.engine->version, preview.engine->capabilities);
    }
    push_log_lines(app.render_progress, preview.log);
    recount_previews(app);
    // Engine info, log lines and the preview count are taken from any result. Timing and pitch are
    // used only if no edit has raised the revision since the request.
    if (preview.editor_generation != app.edit_revision) {
        return;
    }
    app.engine_timing = std::move(preview.timing);
    app.engine_timing_track = preview.track_id;
    // A preview comes in two rounds. A timing result arms the pitch round with the same
    // generation; the pitch result then delivers the cached handle and the curve.
    if (preview.pitch) {
        // A pitch result without a handle leaves the cached one in place.
        if (preview.handle) {
            app.cached_f0 = std::move(preview.handle);
        }
        if (preview.f0) {
            app.publish_f0_vis_buf(preview.track_id, std::move(*preview.f0));
            app.render_progress.finish("Visualizing selected F0");
            app.status = "Pitch FX ready";
        }
    } else {
        app.schedule_engine_pitch(preview.editor_generation);
        app.render_progress.finish("t.bin timing ready");
        app.status = "Engine timing ready";
    }
}

bool apply_stems_baked(VelmoraApp& app, workers::result::BakeStems& baked) {
    // Compares the documents' content and not just the pointers, so a result still fits after an
    // edit that was undone. Returning false tells the caller that nothing was taken over.
    if (!baked.document || *baked.document != *app.document) {
        app.status = "Discarded stale stem result from an older document revision";
        return false;
    }
    if (baked.engine_info) {
        app.render_progress.set_engine_info(baked.engine_info->version, baked.engine_info->capabilities);
    }
    push_log_lines(app.render_progress, baked.engine_log);
    if (baked.f0) {
        publish_stem_f0(app, baked.f0_track, baked.f0);
    } else {
        // The bake's target is the active voice of the document it baked,
        // which is the current one.
        finish_bake_target(app.preview_target, project::voice_track_id(app.document->active_channel.value),
                           baked.stems);
    }
    app.track_mixes = std::move(baked.mixes);
    give_player(app, track_buffers(baked.stems));
    // Has to follow give_player, which clears these rows. Stems without an artifact id get no row.
    for (const workers::result::StemEntry& stem : baked.stems) {
        if (!stem.artifact_id.empty()) {
            app.audition_stem_rows[stem.track_id] = stem.artifact_id;
        }
    }
    app.publish_audition_mix_params();
    // Playback stops and its anchor is dropped, because the tracks it was running on have just
    // been replaced.
    app.playing = false;
    app.play_anchor_instant.reset();
    app.set_sound_current(true);
    const std::string ready = fmt::format("{} audition stem(s) ready", app.audition_tracks.size());
    // Baking makes the sound current but saves nothing, so dirty() is unaffected and the text says
    // when edits are still unsaved.
    app.status = app.dirty() ? fmt::format("{} - unsaved", ready) : ready;
    app.render_progress.finish(app.dirty() ? "voice stems ready (unsaved)" : "voice stems ready");
    return true;
}

bool apply_voice_stems_exported(VelmoraApp& app, workers::result::CommitVoiceStemExport& exported) {
    // The files are already written by now, so a stale result still reports the export. Only the
    // player's tracks, the curve and the mixes are left as they were.
    if (!exported.document || *exported.document != *app.document) {
        app.status =
            fmt::format("Export completed at {} - audition result was stale", exported.output_dir.string());
        return false;
    }
    publish_stem_f0(app, exported.f0_track, exported.f0);
    std::vector<playback::TrackBuffer> tracks = track_buffers(exported.stems);
    const std::vector<std::string> references = reference_track_ids_for(*app.document);
    for (const playback::TrackBuffer& kept : app.audition_tracks) {
        const bool replaced =
            std::any_of(exported.stems.begin(), exported.stems.end(),
                        [&](const workers::result::StemEntry& stem) { return stem.track_id == kept.id; });
        // Reference tracks are carried over because an export delivers voice stems only, and an
        // exported stem with the same id wins. If voice 1 is exported, the player gets the new
        // voice 1 plus the references it already had; other old voice stems are dropped.
        if (!replaced && is_reference_track(kept.id, references)) {
            tracks.push_back(kept);
        }
    }
    // An export without mixes keeps the current ones, so the user's mix isn't reset.
    if (!exported.mixes.empty()) {
        app.track_mixes = std::move(exported.mixes);
    }
    give_player(app, std::move(tracks));
    app.publish_audition_mix_params();
    app.set_sound_current(true);
    app.status = fmt::format("Exported {} mono voice stem(s) -> {}", exported.written.size(),
                             exported.output_dir.string());
    app.render_progress.finish(fmt::format("{} mono WAV(s) - no mix", exported.written.size()));
    return true;
}

} // namespace editor::ui
