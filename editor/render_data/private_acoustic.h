// Hanging the acoustic preview of a voice on its timing track for display.
#pragma once

#include "editor/render_data/engine_timing_track.h"

#include "language_protocol/engine_score.h"
#include "project_store/track_definition.h"

#include <string_view>

namespace editor::render_data {

// The track with its acoustic phones filled from the preview of the
// definition's phone plan and authored track, the engine score and the
// timing label. Without plan or authored track the track comes back as it
// was; when the preview fails, one line on standard error says why and the
// track comes back as it was. Never fails.
EngineTimingTrack attach_private_acoustic(EngineTimingTrack track,
                                          const project_store::VocalTrackDefinition& definition,
                                          const language_protocol::EngineScore& engine_score,
                                          std::string_view timing_lab);

} // namespace editor::render_data
