/*
 * Makes one voice's timing, and on request its pitch curve, by passing data through the project
 * file: the definition is stored as a cache artifact, the engine child previews that artifact, and
 * the artifacts named in its events are read back. A pitch curve then goes through the script
 * layers, whose result is cached so that the same F0 and layers need no second run. The order of
 * the steps matters, since the request needs the stored definition's id and the revision, and the
 * layers need the decoded timing.
 */
#include "editor/workers/jobs/engine_preview.h"

#include "base/byte_view.h"
#include "base/file_operations.h"
#include "base/unicode.h"
#include "base/uninitialised_allocator.h"
#include "editor/plugins/host/post_pitch_run.h"
#include "editor/project/vocal_render_source.h"
#include "editor/render_data/private_acoustic.h"
#include "editor/workers/jobs/bake_progress.h"
#include "editor/workers/jobs/engine_jobs.h"
#include "editor/workers/jobs/guest_post_pitch.h"
#include "editor/workers/jobs/inference_metrics_job.h"
#include "project_store/content_keys.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace editor::workers {

namespace sp = studio_protocol;
namespace ps = project_store;

namespace {

// The artifact id of the last non-stale ArtifactReady of the track and stage.
const std::string* last_ready_artifact(const std::vector<sp::Event>& events, const std::string& track_id,
                                       sp::Stage stage) {
    // Walking backwards makes the newest report win when a stage was reported more than once. The
    // returned pointer refers into `events`, so the list must outlive it.
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        const auto* ready = std::get_if<sp::event::ArtifactReady>(&event->kind);
        if (ready && ready->track_id == track_id && ready->stage == stage && !ready->stale) {
            return &ready->artifact_id;
        }
    }
    return nullptr;
}

// The voice's script layers over `f0`, their result cached in the project
// under the F0 artifact and the layer chain. Left as it is without layers or
// without a context to run them in.
std::optional<IoResult> apply_cached_guest_layers(ps::ProjectStore& store, const std::string& track_id,
                                                  const ps::VocalTrackDefinition& definition,
                                                  const render_data::EngineTimingTrack& timing,
                                                  std::string_view lab, const std::string& f0_artifact,
                                                  base::FloatArray& f0) {
    const std::vector<plugins::GuestLayer> layers = resolve_guest_layers(definition);
    if (layers.empty()) {
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(timing.phones.size());
    for (const render_data::EnginePhoneTiming& phone : timing.phones) {
        spans.emplace_back(phone.start, phone.end);
    }
    const std::vector<std::string> label_texts = timing_label_texts(lab);
    // `engine_score` is read without a test, so the caller must have checked that the definition
    // has one; run_engine_preview does so before it decodes the timing.
    const std::optional<GuestContext> guest =
        build_guest_context(spans, definition.engine_score->rows, label_texts, f0.size());
    if (!guest) {
        return std::nullopt;
    }

    // The key joins the F0 artifact's id and the key of the layer chain, so a new base F0 or an
    // edited script leads to a miss and a fresh run instead of an old curve.
    const std::string key =
        ps::content_cache_key("guest_fx", fmt::format("{}|{}", f0_artifact, guest_fx_cache_key(layers)));
    auto found = store.find_cache(track_id, kGuestFxStage, key);
    if (!found) {
        return failed(fmt::format("guest FX cache lookup: {}", found.error().message()));
    }
    // A hit replaces the curve without running a script. Its values are not checked here, but the
    // caller passes them through RenderedF0::from_hz.
    if (*found) {
        auto values = store.decode_f32_cache((*found)->artifact_id);
        if (!values) {
            return failed(fmt::format("decode guest FX cache: {}", values.error().message()));
        }
        f0 = std::move(*values);
        return std::nullopt;
    }
    // The scripts work on a copy, so `f0` keeps its values when the run, the check or the cache
    // write fails.
    base::FloatArray processed = f0;
    const plugins::GuestPitchInput input{
        guest->score_f0, guest->alignment, guest->labels, guest->note_ids, 10, true};
    if (auto ran = plugins::run_post_pitch(layers, input, processed); !ran) {
        return failed(fmt::format("apply guest post-pitch: {}", ran.error()));
    }
    // Checked before it is stored: an invalid curve in the cache would be
    // read back by every later preview of this F0 and these layers.
    auto checked = render_data::RenderedF0::from_hz(std::move(processed));
    if (!checked) {
        return failed(fmt::format("validate guest post-pitch F0: {}", checked.error()));
    }
    // The shape has one dimension, the number of frames, so a curve of 250 frames is stored as
    // {250}.
    const std::uint64_t shape[] = {checked->values.size()};
    if (auto stored =
            store.put_f32_cache(track_id, kGuestFxStage, key, "velmora", false, "", shape, checked->values);
        !stored) {
        return failed(fmt::format("guest FX cache write: {}", stored.error().message()));
    }
    f0 = std::move(checked->values);
    return std::nullopt;
}

} // namespace

// Errors are returned as soon as they occur and nothing is undone: a preview definition stored
// before the engine failed stays in the workspace's cache.
IoResult run_engine_preview(const job::EnginePreview& job, const JobContext& context) {
    // 1. The workspace's folder; a failure shows when the project opens.
    if (const auto parent = job.workspace_path.parent_path(); !parent.empty()) {
        (void)base::make_folders(parent);
    }

    // 2-3. The render source and its one-line definition text.
    std::shared_ptr<const project::VocalRenderSource> source = job.source;
    if (!source) {
        if (!job.document) {
            return failed("Plan preview track: no document");
        }
        auto built = project::vocal_render_source_with_settings(*job.document, job.channel, job.settings);
        if (!built) {
            return failed(fmt::format("Plan preview track: {}", built.error().text()));
        }
        source = std::make_shared<const project::VocalRenderSource>(std::move(*built));
    }
    const std::string& track_id = source->track_id;
    const ps::VocalTrackDefinition& definition = source->definition;
    // An unbound voice ends the job before the workspace is opened or an engine started.
    if (auto unbound = project::unbound_voice_message(track_id, definition)) {
        return failed(*unbound);
    }
    auto definition_text = ps::write_track_definition_compact(definition);
    if (!definition_text) {
        return failed(fmt::format("Preview definition: {}", base::message(definition_text.error())));
    }

    // 4-5. The workspace project, open until the job ends, and the stored
    // preview definition.
    auto store = ps::ProjectStore::open(job.workspace_path);
    if (!store) {
        return failed(fmt::format("Open preview workspace: {}", store.error().message()));
    }
    auto read_revision = store->revision();
    if (!read_revision) {
        return failed(fmt::format("Read preview revision: {}", read_revision.error().message()));
    }
    const std::uint64_t revision = *read_revision;
    // The generation is recorded as provenance only. The key is made from the definition text, so
    // two generations with the same definition share a key.
    const std::string provenance = fmt::format("(editor_generation:{},)", job.editor_generation);
    const std::string key = ps::content_cache_key("preview_definition", *definition_text);
    auto stored =
        store->put_cache(ps::CacheArtifactDraft{track_id, "preview_definition", key, "velmora_preview", false,
                                                "ron", provenance, base::bytes_of(*definition_text)});
    if (!stored) {
        return failed(fmt::format("Store preview definition: {}", stored.error().message()));
    }

    // 6-10. The engine's preview of it.
    if (auto launch = ensure_engine(context.engine, job.workspace_path, revision, job.runtime_library)) {
        return std::move(*launch);
    }
    engine_client::EngineChild& engine = *context.engine.child;
    BakeProgress progress = BakeProgress::with_document(track_id, 1, job.document.get());
    // Both captures are references to objects that live until the request has returned. Events
    // that carry no progress yield no message and are not reported.
    const engine_client::EventObserver observe = [&progress, &context](const sp::Event& event) {
        if (auto message = progress.observe(event)) {
            context.report(std::move(*message));
        }
    };
    auto events = engine.request_streaming(
        revision, sp::request::PreviewTimingPitch{track_id, stored->artifact_id, job.pitch},
        engine_cancel_check(context), observe, engine_log_forwarding(context));
    if (!events) {
        if (events.error().kind == engine_client::EngineError::Kind::Cancelled) {
            return result::Cancelled{};
        }
        return engine_failure("Preview timing/pitch", events.error());
    }
    collect_inference_metrics(job.settings, *events, context);

    // 11. The artifacts it made for this track.
    const std::string* timing_id = last_ready_artifact(*events, track_id, sp::Stage::Timing);
    // A timing-only preview leaves this null, so a missing F0 is an error only when pitch was
    // asked for. Both ids point into `events`, which stays alive to the end of the job.
    const std::string* f0_id =
        job.pitch ? last_ready_artifact(*events, track_id, sp::Stage::SelectedF0) : nullptr;
    if (timing_id == nullptr) {
        return failed("Preview completed without a timing artifact");
    }
    if (job.pitch && f0_id == nullptr) {
        return failed("Pitch preview completed without an F0 artifact");
    }

    // 12-13. The timing label, read against the definition's engine score.
    auto timing_row = store->cache_by_id(*timing_id);
    if (!timing_row) {
        return failed(fmt::format("Load timing preview: {}", timing_row.error().message()));
    }
    // The id came from the engine's events, so the row is matched against voice, stage and codec
    // before its bytes are taken for label text.
    if (timing_row->track_id != track_id || timing_row->stage != "timing" || timing_row->codec != "utf8") {
        return failed("Timing preview artifact has the wrong owner, stage, or codec");
    }
    std::string lab(timing_row->payload.begin(), timing_row->payload.end());
    if (!base::is_valid_utf8(lab)) {
        return failed("Timing preview artifact is not UTF-8");
    }
    if (!definition.engine_score) {
        // A validated render source always has one; a hand-made one may not.
        return failed("Decode timing preview: the definition has no engine score");
    }
    auto timing = render_data::EngineTimingTrack::from_lab(lab, *definition.engine_score);
    if (!timing) {
        return failed(fmt::format("Decode timing preview: {}", timing.error()));
    }
    // The timing moves into the result here, so the layer step below reads `out.timing` and not
    // `timing`; `lab` is still needed there for the label texts.
    result::Preview out;
    out.timing =
        render_data::attach_private_acoustic(std::move(*timing), definition, *definition.engine_score, lab);

    // 14-17. The F0 of a pitch preview, through the voice's script layers.
    if (job.pitch) {
        auto f0 = load_rendered_f0(*store, track_id, *f0_id);
        if (!f0) {
            return failed(std::move(f0.error()));
        }
        base::FloatArray values = std::move(f0->values);
        if (auto ended =
                apply_cached_guest_layers(*store, track_id, definition, out.timing, lab, *f0_id, values)) {
            return std::move(*ended);
        }
        // All routes pass this check: a curve without layers, one read from the cache and one just
        // processed.
        auto checked = render_data::RenderedF0::from_hz(std::move(values));
        if (!checked) {
            return failed(fmt::format("validate guest post-pitch F0: {}", checked.error()));
        }
        out.f0 = std::move(*checked);
    }

    // 18.
    out.track_id = track_id;
    out.log = engine.take_diagnostics();
    out.engine = engine.info();
    // The job's generation and pitch flag are copied into the result, so the receiver can match it
    // with the request it answers.
    out.editor_generation = job.editor_generation;
    out.pitch = job.pitch;
    return out;
}

} // namespace editor::workers
