// The mel stage (s.bin over the selected F0) and the stem stage (v.bin over
// mel and F0, stored as the track's 48 kHz mono stem), with the stem's short
// path that answers a fully cached track from the timing artifact alone.
#include "engine/onnx/stage_drivers.h"
#include "engine/score/frames.h"
#include "engine/studio/inference_device.h"
#include "engine/studio/log_target.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"
#include "logging/process_logging.h"

#include <optional>

namespace engine::studio {

using project_store::AudioRole;
using studio_protocol::ModelSection;
using studio_protocol::Stage;

namespace {

// Handed to the store with the vocoder's samples, which are not resampled here, so it has to match
// the rate the model produces. At this rate 96000 samples are 2 seconds.
constexpr std::uint32_t kStemSampleRate = 48000;

// The id of the stem row stored under `stem_key`, if any.
std::expected<std::optional<std::string>, StudioFailure>
stored_stem(project_store::ProjectStore& store, std::string_view track_id, std::string_view stem_key) {
    // A failing store is an error, while a missing row is an empty optional, so callers can go on
    // to render on a miss.
    auto stem = store.find_audio(track_id, AudioRole::Stem, stem_key);
    if (!stem) {
        return std::unexpected(StudioFailure::from_store(stem.error()));
    }
    return std::move(*stem);
}

} // namespace

// Everything the mel and stem stages derive from the definition and the
// timing artifact: scores, the frame geometry of the timed labels and the
// keys of the chain; and, once the selected-F0 stage ran, its artifact.
struct StudioEngine::TrackChain {
    // Keeps the definition and the base score alive: the accessors below return references into
    // it, so they hold only as long as some owner of the revision does. It must not be null.
    std::shared_ptr<const DefinitionRevision> revision;
    std::string fingerprint;
    std::string timing_key;
    std::string timing_artifact_id;
    std::shared_ptr<const score::Score> timed;
    // Built from the timed score's `labels()`. The mel stage builds a second geometry from
    // `acoustic_labels()` and uses this one only for the frame count.
    score::FrameGeometry geometry;
    std::string selected_artifact_id; // empty before the selected-F0 stage
    // The key, unlike the artifact id above, is known before the selected-F0 stage runs, because
    // it can be derived without any model output.
    std::string selected_key;
    std::string mel_key;
    std::string stem_key;

    const std::string& track_id() const { return revision->stored.row.track_id; }
    const project_store::VocalTrackDefinition& definition() const { return revision->stored.definition; }
    const score::Score& base() const { return *revision->base; }
    std::size_t frames() const { return geometry.frames; }
};

std::expected<StudioEngine::TrackChain, StudioFailure>
StudioEngine::track_chain(std::shared_ptr<const DefinitionRevision> revision, std::string fingerprint,
                          std::string_view timing_key, std::string_view timing_artifact_id,
                          std::optional<std::string> selected_key) {
    // A reference into the revision, which is moved only in the return statement, after the last
    // use of this name.
    const project_store::VocalTrackDefinition& definition = revision->stored.definition;
    auto timed = timed_score(revision, timing_artifact_id);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    // The frame count is needed before the keys, since deriving the selected key takes it as an
    // input.
    auto geometry = score::render_geometry((*timed)->labels(), "timed labels");
    if (!geometry) {
        return std::unexpected(StudioFailure::from_engine(geometry.error()));
    }
    // A caller that has run the selected-F0 stage passes the key it got, and that key is used as
    // it stands. Without one, the key is derived here from the timing key by way of the predicted
    // F0 key.
    if (!selected_key) {
        // The key chain from one timing key: each *_source_key function would
        // derive it afresh, hashing the whole phone plan every time.
        const std::string_view predicted_parts[] = {timing_key, fingerprint};
        const std::string predicted_key = stage_key(Stage::PredictedF0, definition, predicted_parts);
        auto derived = selected_f0_key_from_predicted(revision->stored.row.track_id, definition,
                                                      predicted_key, geometry->frames);
        if (!derived) {
            return std::unexpected(std::move(derived.error()));
        }
        selected_key = std::move(*derived);
    }
    // The views borrow `selected_key` and `fingerprint`, so both must stay unmoved until the stem
    // key is made.
    const std::string_view mel_parts[] = {timing_key, *selected_key, fingerprint};
    std::string mel_key = stage_key(Stage::Mel, definition, mel_parts);
    // The stem key takes in the same parts as the mel key and the mel key itself. A new timing key
    // therefore changes the selected key derived from it, the mel key and the stem key, and older
    // rows are simply no longer found.
    const std::string_view stem_parts[] = {timing_key, *selected_key, mel_key, fingerprint};
    std::string stem_key = stage_key(Stage::Stem, definition, stem_parts);
    return TrackChain{.revision = std::move(revision),
                      .fingerprint = std::move(fingerprint),
                      .timing_key = std::string(timing_key),
                      .timing_artifact_id = std::string(timing_artifact_id),
                      .timed = std::move(*timed),
                      .geometry = std::move(*geometry),
                      .selected_artifact_id = {},
                      .selected_key = std::move(*selected_key),
                      .mel_key = std::move(mel_key),
                      .stem_key = std::move(stem_key)};
}

std::expected<std::optional<StudioEngine::TrackChain>, StudioFailure>
StudioEngine::stored_chain(std::shared_ptr<const DefinitionRevision> revision) {
    const std::string& track_id = revision->stored.row.track_id;
    auto fingerprint = fingerprint_of(revision->stored.definition);
    if (!fingerprint) {
        return std::unexpected(std::move(fingerprint.error()));
    }
    // Works by lookup alone: it computes the timing key, asks the store for an artifact under it
    // and derives the remaining keys. It takes no `emit`, so the client sees no event from it.
    std::string timing_key = timing_key_of(track_id, revision->stored.definition, *fingerprint);
    auto timing = store_.find_cache_id(track_id, "timing", timing_key);
    if (!timing) {
        return std::unexpected(StudioFailure::from_store(timing.error()));
    }
    // No stored timing is an ordinary outcome, not a failure. The frame geometry comes from the
    // timed score, so without that artifact no later key can be derived.
    if (!*timing) {
        return std::nullopt;
    }
    // The double dereference opens the expected and then the optional, both checked above. The
    // empty last argument makes `track_chain` derive the selected key itself.
    auto chain =
        track_chain(std::move(revision), std::move(*fingerprint), timing_key, **timing, std::nullopt);
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    return std::move(*chain);
}

std::expected<StudioEngine::TrackChain, StudioFailure> StudioEngine::chain_through_selected_f0(
    const studio_protocol::Request& request, std::shared_ptr<const DefinitionRevision> revision,
    std::optional<TrackChain> stored, const output::CancellationToken& cancellation, const Emit& emit) {
    const std::string& track_id = revision->stored.row.track_id;
    const project_store::VocalTrackDefinition& definition = revision->stored.definition;
    // A view into `stored`, valid only until `stored` is replaced further down; the timing stage
    // is its one reader.
    std::optional<std::string_view> stored_timing;
    if (stored) {
        stored_timing = stored->timing_artifact_id;
    }
    // Timing has to come first, since the selected-F0 stage is given the id of the timing
    // artifact.
    auto timing_id = timing_stage(request, track_id, definition, stored_timing, cancellation, emit);
    if (!timing_id) {
        return std::unexpected(std::move(timing_id.error()));
    }
    auto selected = selected_f0_stage(request, track_id, definition, *timing_id, cancellation, emit);
    if (!selected) {
        return std::unexpected(std::move(selected.error()));
    }
    // The stored chain serves while the stages found what it was made from:
    // a prediction computed just now gives another selected key.
    if (!stored || stored->timing_artifact_id != *timing_id || stored->selected_key != selected->key) {
        // Reached without a stored chain, or when the timing id or the selected key differs from
        // the stored one. The whole chain is then made anew, so that no mel or stem key from the
        // older inputs survives.
        auto fingerprint = fingerprint_of(definition);
        if (!fingerprint) {
            return std::unexpected(std::move(fingerprint.error()));
        }
        const std::string timing_key = timing_key_of(track_id, definition, *fingerprint);
        // Passes on the key the stage reported instead of letting it be derived, so the mel and
        // stem keys rest on the F0 that was really selected. The references taken at the top are
        // not used after this move.
        auto made = track_chain(std::move(revision), std::move(*fingerprint), timing_key, *timing_id,
                                std::move(selected->key));
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        stored = std::move(*made);
    }
    // Filled in for a reused chain as well, because `track_chain` leaves it empty. The mel and
    // stem stages read the F0 through this id and must not run before it is set.
    stored->selected_artifact_id = std::move(selected->artifact_id);
    return std::move(*stored);
}

std::expected<std::optional<CurrentStemKey>, StudioFailure>
StudioEngine::current_stem_key(std::string_view track_id) {
    auto revision = definition_revision(track_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    // Runs no stage and does not check that a stem is stored under the key. The result is empty
    // when the timing artifact for the current definition is missing.
    auto chain = stored_chain(std::move(*revision));
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    if (!*chain) {
        return std::nullopt;
    }
    return CurrentStemKey{std::move((*chain)->stem_key), (*chain)->definition().selected_f0_artifact};
}

std::expected<std::string, StudioFailure>
StudioEngine::ensure_mel(const studio_protocol::Request& request, std::string_view track_id,
                         const output::CancellationToken& cancellation, const Emit& emit) {
    auto revision = definition_revision(track_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    // Passes no stored chain, so the chain is built once from what the two stages return.
    auto chain = chain_through_selected_f0(request, std::move(*revision), std::nullopt, cancellation, emit);
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    return mel_stage(request, *chain, cancellation, emit);
}

std::expected<std::string, StudioFailure>
StudioEngine::mel_stage(const studio_protocol::Request& request, const TrackChain& chain,
                        const output::CancellationToken& cancellation, const Emit& emit) {
    const std::string& track_id = chain.track_id();
    const project_store::VocalTrackDefinition& definition = chain.definition();
    // The lookup comes before any model section is acquired, so a cached mel returns its id
    // without loading the acoustic model.
    auto found =
        find_stage(request, track_id, Stage::Mel, "mel", chain.mel_key, MissProgress::Repeated, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (*found) {
        return std::move(**found);
    }
    auto section = acquire_section(request, track_id, definition, chain.fingerprint, ModelSection::Acoustic,
                                   cancellation, emit);
    if (!section) {
        return section;
    }
    // Asks for an F0 that covers the chain's frame count, the same count the stem stage later uses
    // for F0 and mel.
    auto f0 = complete_f0_artifact(track_id, chain.selected_artifact_id, Stage::SelectedF0, chain.frames());
    if (!f0) {
        // From acquiring the section until `with_section` takes over, each early return has to
        // release it by hand. A new failure path added in between needs the same call.
        release_transient_section(*section);
        return std::unexpected(std::move(f0.error()));
    }
    auto device = inference_device_for_section(definition, ModelSection::Acoustic);
    if (!device) {
        release_transient_section(*section);
        return std::unexpected(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track_id, cancellation, emit);
    // The callback can return only success or an error, so the track leaves it through this
    // variable. It is filled whenever `ran` holds a value.
    std::optional<output::MelTrack> mel;
    auto ran = with_section(
        *section, ModelSection::Acoustic, [&](SectionHandle& handle) -> std::expected<void, Error> {
            // `std::get` throws if the handle holds another alternative, so the section named in
            // `acquire_section` and the type taken here must agree.
            const AcousticSection& acoustic = std::get<AcousticSection>(handle);
            // The mel model works on the acoustic labels, so the geometry is made from those and
            // not taken from the chain.
            auto geometry = score::render_geometry(chain.timed->acoustic_labels(), "timed labels");
            if (!geometry) {
                return std::unexpected(std::move(geometry.error()));
            }
            // Takes the acoustic labels of the untimed base score next to the timed score, so both
            // versions of the score have to come from the same revision.
            auto track = onnx::generate_mel_track(acoustic.session.get(), acoustic.range,
                                                  chain.base().acoustic_labels(), *chain.timed, *geometry,
                                                  *f0, observer, cancellation);
            if (!track) {
                return std::unexpected(std::move(track.error()));
            }
            mel = std::move(*track);
            return {};
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    // Checked once more after the model has run and before the store is written, so a job
    // cancelled late leaves no mel under this key.
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // Records the two artifacts the mel was made from, which is why the selected artifact id must
    // be set by now.
    const std::string parents[] = {chain.timing_artifact_id, chain.selected_artifact_id};
    const std::uint64_t shape[] = {mel->frames, output::kMelBins};
    auto put = store_.put_f32_cache(track_id, "mel", chain.mel_key, "quillstone", false, parents_ron(parents),
                                    shape, mel->values);
    if (!put) {
        return std::unexpected(StudioFailure::from_store(put.error()));
    }
    // Full progress is reported only after the artifact is stored. If sending fails the call
    // fails, but the stored mel remains and a later request can find it.
    if (auto sent = emit_stage_progress(request, track_id, Stage::Mel, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(put->artifact_id);
}

std::expected<std::string, StudioFailure>
StudioEngine::ensure_stem(const studio_protocol::Request& request, std::string_view track_id,
                          const output::CancellationToken& cancellation, const Emit& emit) {
    // One revision serves both paths: the short path gets a copy of the pointer and the full path
    // the original, so an edit in between cannot mix two definitions.
    auto revision = definition_revision(track_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    // The short path: a stem stored under the current keys, found from the
    // stored timing artifact without any earlier stage's events.
    auto stored = stored_chain(*revision);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // Remembers which key has just missed, so that `stem_stage` does not ask the store again for
    // the same one. It is a copy, because the chain that holds the key is moved away below.
    std::optional<std::string> looked_up_stem_key;
    if (*stored) {
        const std::string& stem_key = (*stored)->stem_key;
        auto stem = stored_stem(store_, track_id, stem_key);
        if (!stem) {
            return std::unexpected(std::move(stem.error()));
        }
        if (*stem) {
            // A hit is announced before the id is returned, and it is the only event of this path.
            if (auto sent = emit_cache(request, track_id, Stage::Stem, stem_key, true, emit); !sent) {
                return std::unexpected(std::move(sent.error()));
            }
            return std::move(**stem);
        }
        looked_up_stem_key = stem_key;
    }

    // The full path: each stage before the stem once, then the stem.
    auto chain =
        chain_through_selected_f0(request, std::move(*revision), std::move(*stored), cancellation, emit);
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    return stem_stage(request, *chain, looked_up_stem_key, cancellation, emit);
}

std::expected<StudioEngine::TrackStem, StudioFailure> StudioEngine::ensure_track_stem(
    const studio_protocol::Request& request, std::shared_ptr<const DefinitionRevision> revision,
    const SelectedReady& selected_ready, const output::CancellationToken& cancellation, const Emit& emit) {
    // Does not take the short path of `ensure_stem`: the callback below needs the selected
    // artifact's id, which a chain made from the store alone leaves empty.
    auto chain = chain_through_selected_f0(request, std::move(revision), std::nullopt, cancellation, emit);
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    // Called before any mel or stem work, so the caller learns of the F0 early. An error from it
    // ends the request here.
    if (auto told = selected_ready(chain->selected_artifact_id); !told) {
        return std::unexpected(std::move(told.error()));
    }
    // No key has been looked up yet, so the stem stage does its own search first.
    auto audio_id = stem_stage(request, *chain, std::nullopt, cancellation, emit);
    if (!audio_id) {
        return std::unexpected(std::move(audio_id.error()));
    }
    return TrackStem{.stem_key = chain->stem_key, .audio_id = std::move(*audio_id)};
}

std::expected<std::string, StudioFailure>
StudioEngine::stem_stage(const studio_protocol::Request& request, const TrackChain& chain,
                         const std::optional<std::string>& looked_up,
                         const output::CancellationToken& cancellation, const Emit& emit) {
    const std::string& track_id = chain.track_id();
    // A stem stored under the chain's key needs no mel.
    if (chain.stem_key != looked_up) {
        // Skipped only when the caller has already missed on this very key. An empty `looked_up`
        // compares unequal to any string, so it leads here too.
        auto stem = stored_stem(store_, track_id, chain.stem_key);
        if (!stem) {
            return std::unexpected(std::move(stem.error()));
        }
        if (*stem) {
            if (auto sent = emit_cache(request, track_id, Stage::Stem, chain.stem_key, true, emit); !sent) {
                return std::unexpected(std::move(sent.error()));
            }
            return std::move(**stem);
        }
    }
    // The mel is finished before the vocoder section is acquired, and its events precede the
    // stem's cache miss and zero progress below.
    auto mel_id = mel_stage(request, chain, cancellation, emit);
    if (!mel_id) {
        return mel_id;
    }
    const project_store::VocalTrackDefinition& definition = chain.definition();
    if (auto sent = emit_cache(request, track_id, Stage::Stem, chain.stem_key, false, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::Stem, 0.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    auto section = acquire_section(request, track_id, definition, chain.fingerprint, ModelSection::Vocoder,
                                   cancellation, emit);
    if (!section) {
        return section;
    }
    // Anything that fails before the section's work releases it as the work
    // would have.
    auto fail = [&](StudioFailure failure) {
        // Only for use before `with_section`; the failures after it return directly, without a
        // second release.
        release_transient_section(*section);
        return std::unexpected(std::move(failure));
    };
    auto f0 = complete_f0_artifact(track_id, chain.selected_artifact_id, Stage::SelectedF0, chain.frames());
    if (!f0) {
        return fail(std::move(f0.error()));
    }
    // Reads the values back from the store by id, so a cached mel and one computed just now take
    // the same path.
    auto mel_values = store_.decode_f32_cache(*mel_id);
    if (!mel_values) {
        return fail(StudioFailure::from_store(mel_values.error()));
    }
    // The frame count comes from the chain, so mel, F0 and geometry enter the vocoder with one
    // common length.
    auto mel = output::MelTrack::create(std::move(*mel_values), chain.frames());
    if (!mel) {
        return fail(StudioFailure::from_engine(mel.error()));
    }
    auto device = inference_device_for_section(definition, ModelSection::Vocoder);
    if (!device) {
        return fail(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track_id, cancellation, emit);
    std::vector<float> samples;
    auto ran = with_section(
        *section, ModelSection::Vocoder, [&](SectionHandle& handle) -> std::expected<void, Error> {
            auto waveform =
                onnx::generate_waveform_track(std::get<VocoderSection>(handle).session.get(), *chain.timed,
                                              chain.geometry, *f0, *mel, observer, cancellation);
            if (!waveform) {
                return std::unexpected(std::move(waveform.error()));
            }
            samples = std::move(waveform->samples);
            return {};
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    // Without this check a job cancelled late would still store its stem, and the next lookup
    // under the key would count as a hit.
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // These figures go to the log only. No threshold is applied, so a clipped stem is stored as
    // well.
    const WaveformObservation observed = waveform_observation(samples);
    logging::emit(logging::Level::Info, kLogTarget, "studio waveform artifact observation",
                  {{"track_id", track_id},
                   {"model_path", definition.model_path},
                   {"samples", static_cast<std::uint64_t>(samples.size())},
                   {"peak", static_cast<double>(observed.peak)},
                   {"rms", observed.rms},
                   {"clipped_samples", observed.clipped_samples},
                   {"near_full_scale_samples", observed.near_full_scale_samples}});
    // Stored under the key that `stored_stem` searches, which is what lets the next request take
    // the short path.
    auto audio_id = store_.put_audio(track_id, AudioRole::Stem, kStemSampleRate, 1, chain.stem_key, samples);
    if (!audio_id) {
        return std::unexpected(StudioFailure::from_store(audio_id.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::Stem, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(*audio_id);
}

} // namespace engine::studio
