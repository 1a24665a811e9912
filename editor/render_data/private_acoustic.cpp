/*
 * Joins a timing track with the phones of the acoustic preview, handing the track back unchanged
 * when an input is absent or the preview fails.
 */
#include "editor/render_data/private_acoustic.h"

#include <fmt/format.h>

#include <cstdio>

namespace editor::render_data {

EngineTimingTrack attach_private_acoustic(EngineTimingTrack track,
                                          const project_store::VocalTrackDefinition& definition,
                                          const language_protocol::EngineScore& engine_score,
                                          std::string_view timing_lab) {
    // Both optionals are dereferenced in the preview call below, so this test has to come before
    // it.
    if (!definition.phone_plan || !definition.authored_track) {
        return track;
    }
    auto rows = engine::onnx::private_acoustic_preview(engine_score, *definition.phone_plan,
                                                       *definition.authored_track, timing_lab);
    if (!rows) {
        fmt::print(stderr, "private acoustic ENGINE strip unavailable: {}\n", rows.error().message());
        return track;
    }
    track.set_private_acoustic(*rows);
    return track;
}

} // namespace editor::render_data
