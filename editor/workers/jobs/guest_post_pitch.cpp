/*
 * Runs a voice's script layers over its F0 curve and offers the steps separately, so that the
 * preview job can put its own cache between them. The layers come from the plug-in registry,
 * build_guest_context spreads the score's notes over the curve's frames, and guest_fx_cache_key
 * names the layer chain for the cache. apply_guest_layers_in_bake joins these steps with an engine
 * request and makes the stored track definition point at the processed curve. When there are no
 * layers, or no context can be built, the curve stays as it was and this counts as success.
 */
#include "editor/workers/jobs/guest_post_pitch.h"

#include "base/byte_view.h"
#include "base/unicode.h"
#include "base/uninitialised_allocator.h"
#include "base/white_space.h"
#include "editor/paths.h"
#include "editor/plugins/host/post_pitch_run.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/render_data/engine_timing_track.h"
#include "editor/workers/jobs/engine_jobs.h"
#include "editor/workers/jobs/inference_metrics_job.h"
#include "engine/score/frames.h"
#include "project_store/content_keys.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace editor::workers {

namespace sp = studio_protocol;
namespace ps = project_store;

namespace {

constexpr std::string_view kInvalidF0 = "F0 contains non-finite or negative frame data";

float note_frequency(const language_protocol::EngineRow& row) {
    if (!row.midi) {
        return 0.0f;
    }
    // Equal temperament with MIDI note 69 at 440 Hz: note 81 gives 440 * 2^(12/12) = 880 Hz and
    // note 57 gives 220 Hz.
    return static_cast<float>(440.0 * std::exp2((static_cast<double>(*row.midi) - 69.0) / 12.0));
}

bool valid_f0(std::span<const float> values) {
    // Zero passes: it is also what note_frequency gives for a row without a note. Finiteness is
    // tested on its own because a NaN is not below zero and would get through the comparison.
    for (const float value : values) {
        if (!std::isfinite(value) || value < 0.0f) {
            return false;
        }
    }
    return true;
}

// The config map as compact JSON, "{}" when empty, empty text when it cannot
// be written (text that is not UTF-8).
std::string config_json(const std::map<std::string, base::JsonValue>& config) {
    // Created as an object on purpose: a default JSON value is null and would print as "null" for
    // an empty map.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : config) {
        object[key] = value.value;
    }
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

IoResult failure(std::string message) {
    return result::Failed{std::move(message)};
}

// Among the events from the last backwards: the first non-stale ready
// artifact of the track and stage.
const sp::event::ArtifactReady* last_ready(const std::vector<sp::Event>& events, const std::string& track_id,
                                           sp::Stage stage) {
    // The last match wins, so a stage reported twice yields its newer artifact. The pointer refers
    // into `events`.
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        const auto* ready = std::get_if<sp::event::ArtifactReady>(&event->kind);
        if (ready && ready->track_id == track_id && ready->stage == stage && !ready->stale) {
            return ready;
        }
    }
    return nullptr;
}

} // namespace

std::vector<plugins::GuestLayer> resolve_guest_layers(const ps::VocalTrackDefinition& definition) {
    // The registry is asked for at each call, so a later call may give other layers than an
    // earlier one.
    const std::shared_ptr<const plugins::PluginRegistry> registry =
        plugins::load_registry(AppPaths::discover());
    if (!registry) {
        return {};
    }
    return plugins::resolve_layers(registry->records, definition);
}

std::optional<GuestContext> build_guest_context(std::span<const std::pair<std::int64_t, std::int64_t>> spans,
                                                std::span<const language_protocol::EngineRow> rows,
                                                std::span<const std::string> label_texts,
                                                std::size_t frame_count) {
    // Spans, rows and label texts describe the same phones and are read below with one index, so
    // their counts must agree. With 12 spans and 11 rows there is no context, which the callers
    // treat as nothing to do and not as an error.
    if (frame_count == 0 || spans.empty() || spans.size() != rows.size() ||
        spans.size() != label_texts.size()) {
        return std::nullopt;
    }
    std::vector<float> durations;
    durations.reserve(spans.size());
    for (const auto& [start, end] : spans) {
        // Span times count in units of 100 ns, so a span from 0 to 500000 lasts 0.05 s. The
        // difference is scaled in double before it is narrowed to float.
        durations.push_back(static_cast<float>(static_cast<double>(end - start) * 1e-7));
    }
    auto alignment = engine::score::frame_alignment(durations, frame_count);
    if (!alignment) {
        return std::nullopt;
    }
    GuestContext context;
    context.labels.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // An empty text is passed on as no full context instead of as an empty label.
        std::optional<std::string> full_context;
        if (!label_texts[i].empty()) {
            full_context = label_texts[i];
        }
        context.labels.push_back(plugin_protocol::LabelSummary{rows[i].phoneme, note_frequency(rows[i]),
                                                               spans[i].first, spans[i].second,
                                                               std::move(full_context)});
    }
    context.score_f0.reserve(alignment->size());
    context.note_ids.reserve(alignment->size());
    for (const std::int64_t phone : *alignment) {
        // Alignment entries number the phones from 1, so entry 3 reads rows[2]. An entry of 0
        // gives index -1; it, like an entry past the rows, gets 0 Hz and a default note id. Both
        // arrays therefore keep one value per alignment entry.
        const std::int64_t index = phone - 1;
        if (index >= 0 && static_cast<std::size_t>(index) < rows.size()) {
            context.score_f0.push_back(note_frequency(rows[static_cast<std::size_t>(index)]));
            context.note_ids.push_back(rows[static_cast<std::size_t>(index)].noteId);
        } else {
            context.score_f0.push_back(0.0f);
            context.note_ids.emplace_back();
        }
    }
    context.alignment = std::move(*alignment);
    return context;
}

std::string guest_fx_cache_key(std::span<const plugins::GuestLayer> layers) {
    // The layers are written in their given order with `|` between them, and a layer's files as
    // path:key pairs joined by commas, so the text behind the key changes with a layer's position,
    // a file's path or its content.
    std::string chain;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const plugins::GuestLayer& layer = layers[i];
        std::string files;
        for (const auto& [path, bytes] : layer.files) {
            if (!files.empty()) {
                files += ',';
            }
            files += fmt::format("{}:{}", path,
                                 ps::content_cache_key("guest_file", bytes ? std::string_view(*bytes) : ""));
        }
        if (i > 0) {
            chain += '|';
        }
        chain += layer.package_id;
        chain += ps::content_cache_key("guest_entry", layer.source);
        chain += files;
        chain += config_json(layer.config);
    }
    return ps::content_cache_key("guest_fx_chain", chain);
}

std::expected<void, std::string>
apply_guest_post_pitch(const ps::VocalTrackDefinition& definition,
                       std::span<const std::pair<std::int64_t, std::int64_t>> spans,
                       std::span<const std::string> label_texts,
                       std::span<const language_protocol::EngineRow> rows, std::span<float> f0) {
    const std::vector<plugins::GuestLayer> layers = resolve_guest_layers(definition);
    if (layers.empty()) {
        return {};
    }
    const std::optional<GuestContext> guest = build_guest_context(spans, rows, label_texts, f0.size());
    if (!guest) {
        return {};
    }
    const plugins::GuestPitchInput input{
        guest->score_f0, guest->alignment, guest->labels, guest->note_ids, 10, true};
    // The scripts get the caller's own curve here, unlike in the preview and bake routes, which
    // run them on a copy.
    return plugins::run_post_pitch(layers, input, f0);
}

std::expected<render_data::RenderedF0, std::string>
load_rendered_f0(ps::ProjectStore& store, std::string_view track_id, std::string_view artifact_id) {
    auto artifact = store.cache_by_id(artifact_id);
    if (!artifact) {
        return std::unexpected(fmt::format("Load selected F0: {}", artifact.error().message()));
    }
    // Ownership is checked before the values are decoded. The bake stores its processed curve
    // under the same stage name, so such an artifact is accepted here too.
    if (artifact->track_id != track_id || artifact->stage != "selected_f0") {
        return std::unexpected(
            fmt::format("F0 `{}` does not belong to {}/{}", artifact_id, track_id, "selected_f0"));
    }
    auto values = store.decode_f32_cache(artifact_id);
    if (!values) {
        return std::unexpected(fmt::format("Decode selected F0: {}", values.error().message()));
    }
    auto f0 = render_data::RenderedF0::from_hz(std::move(*values));
    if (!f0) {
        return std::unexpected(fmt::format("Decode selected F0: {}", kInvalidF0));
    }
    return std::move(*f0);
}

std::vector<std::string> timing_label_texts(std::string_view lab) {
    std::vector<std::string> texts;
    while (!lab.empty()) {
        const std::size_t end = lab.find('\n');
        // Without a final newline `end` is npos: substr then takes the whole rest, and the next
        // line empties `lab`, which ends the loop.
        std::string_view line = lab.substr(0, end);
        lab = end == std::string_view::npos ? std::string_view{} : lab.substr(end + 1);
        // Fields split at white space, as the timing rows are read; the
        // first two are start and end.
        const std::vector<std::string_view> fields = base::split_words(line);
        if (fields.empty()) {
            continue;
        }
        std::string text;
        for (std::size_t k = 2; k < fields.size(); ++k) {
            if (k > 2) {
                text += ' ';
            }
            text.append(fields[k]);
        }
        // A line with only two fields adds an empty text, since leaving it out would shift the
        // later texts against their phones. The line "0 500000 a b" adds "a b".
        texts.push_back(std::move(text));
    }
    return texts;
}

// There are three outcomes: an F0 when the layers ran and the definition was stored, an empty
// optional when there was nothing to apply, and an error holding the job's final result, which may
// be Cancelled.
std::expected<std::optional<render_data::RenderedF0>, IoResult>
apply_guest_layers_in_bake(const GuestRun& run, const std::string& track_id,
                           const ps::VocalTrackDefinition& definition) {
    // 1-2: the definition without a chosen F0, stored as a preview definition.
    ps::VocalTrackDefinition preview = definition;
    // The layers are meant to start from the F0 the engine reports for this preview, not from one
    // the definition already names, which may be an earlier output of this function.
    preview.selected_f0_artifact.reset();
    auto preview_text = ps::write_track_definition_compact(preview);
    if (!preview_text) {
        return std::unexpected(failure(
            fmt::format("Guest FX definition `{}`: {}", track_id, base::message(preview_text.error()))));
    }
    const std::string preview_key = ps::content_cache_key("preview_definition", *preview_text);
    auto stored_preview = run.store.put_cache(
        ps::CacheArtifactDraft{track_id, "preview_definition", preview_key, "velmora_preview", false, "ron",
                               "(bake_guest_fx:true,)", base::bytes_of(*preview_text)});
    if (!stored_preview) {
        return std::unexpected(
            failure(fmt::format("Store guest FX definition: {}", stored_preview.error().message())));
    }

    // 3-5: the engine's timing and selected F0 for it.
    auto events = run.engine.request_streaming(
        run.revision, sp::request::PreviewTimingPitch{track_id, stored_preview->artifact_id, true},
        run.cancel, run.observe, run.log);
    if (!events) {
        if (events.error().kind == engine_client::EngineError::Kind::Cancelled) {
            return std::unexpected(IoResult{result::Cancelled{}});
        }
        return std::unexpected(engine_failure("Inject guest FX", events.error()));
    }
    collect_inference_metrics(run.settings, *events, run.context);
    const auto* timing = last_ready(*events, track_id, sp::Stage::Timing);
    // A local named `base` does not get in the way of base:: below, because the lookup before ::
    // passes over variables.
    const auto* base = last_ready(*events, track_id, sp::Stage::SelectedF0);
    // Without both artifacts the layers have nothing to work on, so the function ends without an
    // error and leaves the track definition alone.
    if (timing == nullptr || base == nullptr) {
        return std::optional<render_data::RenderedF0>{};
    }
    const std::string base_id = base->artifact_id;

    // 6-7: read both back.
    auto timing_row = run.store.cache_by_id(timing->artifact_id);
    if (!timing_row) {
        return std::unexpected(
            failure(fmt::format("Load guest FX timing: {}", timing_row.error().message())));
    }
    std::string timing_text(timing_row->payload.begin(), timing_row->payload.end());
    if (!base::is_valid_utf8(timing_text)) {
        return std::unexpected(failure("Guest FX timing artifact is not UTF-8"));
    }
    auto base_f0 = load_rendered_f0(run.store, track_id, base_id);
    if (!base_f0) {
        return std::unexpected(failure(std::move(base_f0.error())));
    }

    // 8-12: the layers, still there, and their context.
    const std::vector<plugins::GuestLayer> layers = resolve_guest_layers(definition);
    if (layers.empty()) {
        return std::optional<render_data::RenderedF0>{};
    }
    if (!definition.engine_score) {
        return std::unexpected(failure(fmt::format(
            "apply guest post-pitch: {}", "track definition has no engine score for guest post-pitch")));
    }
    auto track = render_data::EngineTimingTrack::from_lab(timing_text, *definition.engine_score);
    if (!track) {
        return std::unexpected(
            failure(fmt::format("apply guest post-pitch: decode timing preview: {}", track.error())));
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(track->phones.size());
    for (const render_data::EnginePhoneTiming& phone : track->phones) {
        spans.emplace_back(phone.start, phone.end);
    }
    const std::vector<std::string> label_texts = timing_label_texts(timing_text);
    const std::optional<GuestContext> guest =
        build_guest_context(spans, definition.engine_score->rows, label_texts, base_f0->values.size());
    if (!guest) {
        return std::optional<render_data::RenderedF0>{};
    }

    // 13: the layers, over a copy of the base F0.
    base::FloatArray processed = base_f0->values;
    const plugins::GuestPitchInput input{
        guest->score_f0, guest->alignment, guest->labels, guest->note_ids, 10, true};
    if (auto ran = plugins::run_post_pitch(layers, input, processed); !ran) {
        return std::unexpected(failure(fmt::format("apply guest post-pitch: {}", ran.error())));
    }
    // The processed curve is checked before anything is stored: a stored
    // invalid F0 would make every later key computation of the voice fail.
    if (!valid_f0(processed)) {
        return std::unexpected(failure(fmt::format("validate guest post-pitch F0: {}", kInvalidF0)));
    }

    // 14-15: the pinned guest F0 and the definition pointing at it.
    const std::string guest_key =
        ps::content_cache_key("guest_fx", fmt::format("{}|{}", base_id, guest_fx_cache_key(layers)));
    const std::uint64_t shape[] = {processed.size()};
    // Filed under the stage name that load_rendered_f0 accepts, with a text that names the base
    // artifact it was made from. The preview files its processed curve under kGuestFxStage
    // instead.
    auto stored_f0 =
        run.store.put_f32_cache(track_id, "selected_f0", guest_key, "velmora_guest_fx", true,
                                fmt::format("(base_selected:\"{}\",)", base_id), shape, processed);
    if (!stored_f0) {
        return std::unexpected(
            failure(fmt::format("apply guest post-pitch: {}", stored_f0.error().message())));
    }
    // Built from `definition` and not from `preview`, so only the F0 reference differs from what
    // the caller passed.
    ps::VocalTrackDefinition overridden = definition;
    overridden.selected_f0_artifact = stored_f0->artifact_id;
    auto override_text = ps::write_track_definition_compact(overridden);
    if (!override_text) {
        return std::unexpected(failure(
            fmt::format("Guest FX override `{}`: {}", track_id, base::message(override_text.error()))));
    }
    // Written after the curve, so the definition is never made to name an artifact that failed to
    // store. When this write fails, the curve already stored is not removed.
    if (auto stored = run.store.put_track_definition(track_id, run.revision, *override_text); !stored) {
        return std::unexpected(
            failure(fmt::format("Persist guest FX override: {}", stored.error().message())));
    }
    // The values are moved only now that the store has read them, so the caller gets the same
    // curve that was stored.
    auto f0 = render_data::RenderedF0::from_hz(std::move(processed));
    if (!f0) {
        return std::unexpected(failure(fmt::format("validate guest post-pitch F0: {}", kInvalidF0)));
    }
    return std::optional<render_data::RenderedF0>(std::move(*f0));
}

} // namespace editor::workers
