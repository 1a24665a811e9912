/*
 * Produces the project's stereo mix: it renders each vocal track to a stem, derives one key from
 * the stem keys and mixer settings, and mixes only when the store has no audio under that key. The
 * stems come first because the key takes in the stem key that each render reports. Each track
 * holds one definition revision throughout, so the key and the mixer see the same settings. The
 * first failure, a failed event send included, ends the work and is returned to the caller.
 */
#include "engine/studio/mix_stage.h"
#include "engine/studio/log_target.h"

#include "engine/studio/mix_key.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/stage_keys.h"
#include "logging/process_logging.h"

#include "project_store/project_store.h"
#include "project_store/stereo_mix.h"
#include "project_store/track_definition.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace engine::studio {

namespace {

namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::Request;
using studio_protocol::Stage;

// Filled in two steps: the id and revision while the rows are read, the two stem fields by
// render_track. Until that has succeeded the stem fields are empty and must not go into a key or a
// store lookup.
struct MixTrack {
    std::string track_id;
    std::shared_ptr<const DefinitionRevision> revision;
    std::string stem_audio_id{};
    std::string stem_key{};

    // The reference points into the revision, so it is good only while this track holds it.
    const project_store::VocalTrackDefinition& definition() const { return revision->stored.definition; }
};

// Renders one track up to its stem, each stage once, telling its selected
// F0 on the way, and takes the stem key the mix key covers: the one the stem
// stage used.
std::expected<void, StudioFailure> render_track(StudioEngine& engine, const Request& request, MixTrack& track,
                                                const output::CancellationToken& cancel, const Emit& emit) {
    // Captures the track, request and sender by reference, so it must not be kept beyond this
    // call.
    const auto selected_ready = [&](std::string_view artifact_id) -> std::expected<void, StudioFailure> {
        return send_event(emit, request,
                          event::ArtifactReady{.track_id = track.track_id,
                                               .stage = Stage::SelectedF0,
                                               .artifact_id = std::string(artifact_id)});
    };
    auto stem = engine.ensure_track_stem(request, track.revision, selected_ready, cancel, emit);
    if (!stem) {
        return std::unexpected(std::move(stem.error()));
    }
    track.stem_key = std::move(stem->stem_key);
    track.stem_audio_id = std::move(stem->audio_id);
    return {};
}

} // namespace

std::expected<std::string, StudioFailure> ensure_mix(StudioEngine& engine, const Request& request,
                                                     const output::CancellationToken& cancel,
                                                     const Emit& emit) {
    auto rows = engine.store().track_definitions();
    if (!rows) {
        return std::unexpected(StudioFailure::from_store(rows.error()));
    }
    std::vector<MixTrack> tracks;
    for (project_store::TrackDefinition& row : *rows) {
        // Copied first, because the row is moved into the revision on the next line and the id is
        // still needed after that.
        std::string track_id = row.track_id;
        auto revision = engine.revision_of_row(std::move(row), "mix track definition");
        if (!revision) {
            continue; // not a vocal track definition
        }
        tracks.push_back({.track_id = std::move(track_id), .revision = std::move(*revision)});
    }

    // Counts vocal tracks only, as other rows were dropped above. Three tracks give 0/3, 1/3 and
    // 2/3, each sent before its track is rendered, then 3/3 under the mix's own id; a project
    // without vocal tracks gives a single 0/0.
    const std::uint64_t total = tracks.size();
    for (std::uint64_t k = 0; k < total; ++k) {
        MixTrack& track = tracks[k];
        if (auto sent =
                send_event(emit, request,
                           event::TrackProgress{.track_id = track.track_id, .completed = k, .total = total});
            !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        if (auto rendered = render_track(engine, request, track, cancel, emit); !rendered) {
            return std::unexpected(std::move(rendered.error()));
        }
    }
    if (auto sent = send_event(
            emit, request,
            event::TrackProgress{.track_id = std::string(kMixTrackId), .completed = total, .total = total});
        !sent) {
        return std::unexpected(std::move(sent.error()));
    }

    // The entries hold string views into `tracks`, which must stay unchanged until mix_key
    // returns. They keep the row order, and the key depends on it.
    std::vector<MixKeyTrack> key_tracks;
    for (const MixTrack& track : tracks) {
        key_tracks.push_back({.track_id = track.track_id,
                              .stem_key = track.stem_key,
                              .gain = track.definition().gain,
                              .pan = track.definition().pan,
                              .mute = track.definition().mute,
                              .solo = track.definition().solo});
    }
    const std::string key = mix_key(key_tracks);

    // Two layers: the outer result is a store failure, the inner optional is empty on a miss.
    auto found = engine.store().find_audio(kMixTrackId, project_store::AudioRole::Mix, key);
    if (!found) {
        return std::unexpected(StudioFailure::from_store(found.error()));
    }
    // On a hit this also reports the stage as finished, so the return below sends no progress of
    // its own.
    if (auto sent = emit_cache(request, kMixTrackId, Stage::Mix, key, found->has_value(), emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (*found) {
        return std::move(**found);
    }

    // Reached only on a miss. The stems are read in track order, so that index i means the same
    // track in both vectors when the inputs are built.
    std::vector<project_store::AudioTrack> stems;
    stems.reserve(tracks.size());
    for (const MixTrack& track : tracks) {
        auto stem = engine.store().audio(track.stem_audio_id);
        if (!stem) {
            return std::unexpected(StudioFailure::from_store(stem.error()));
        }
        stems.push_back(std::move(*stem));
    }
    std::vector<project_store::MixInput> inputs;
    inputs.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        inputs.push_back({.track_id = tracks[i].track_id,
                          .samples = stems[i].samples,
                          .offset_frames = 0,
                          .sample_rate = stems[i].sample_rate,
                          .gain = tracks[i].definition().gain,
                          .pan = tracks[i].definition().pan,
                          .channels = stems[i].channels,
                          .kind = 0,
                          .mute = tracks[i].definition().mute,
                          .solo = tracks[i].definition().solo});
    }
    auto mix = project_store::mix_stereo(inputs, 1.0f);
    if (!mix) {
        return std::unexpected(StudioFailure::from_store(mix.error()));
    }
    // Releases the decoded stems before the mix is written, so that both are not held in memory
    // during the store call.
    stems.clear();
    // Clipping is only logged; the mix is stored and returned all the same.
    if (mix->clipped) {
        logging::emit(logging::Level::Info, kLogTarget, "studio mix exceeds full scale",
                      {{"peak", mix->peak}});
    }
    // Stored under the key looked up above, so a later request with the same stems and settings
    // finds it.
    auto stored = engine.store().put_audio(kMixTrackId, project_store::AudioRole::Mix,
                                           project_store::kMixSampleRate, 2, key, mix->samples);
    if (!stored) {
        return std::unexpected(StudioFailure::from_store(stored.error()));
    }
    // Completes the 0.0 that emit_cache sent on the miss, and only once the mix is stored.
    if (auto sent = emit_stage_progress(request, kMixTrackId, Stage::Mix, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(*stored);
}

} // namespace engine::studio
