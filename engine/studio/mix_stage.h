// The Mix stage of the studio server: every vocal track rendered to its stem
// (muted ones too: mute and solo act in the mixer only), mixed to 48 kHz
// stereo and stored as the project's "__mix__" audio row under a key over
// every stem key and every track's mix settings.
#pragma once

#include "engine/output/cancellation.h"
#include "engine/studio/emit.h"
#include "engine/studio/studio_engine.h"
#include "engine/studio/studio_failure.h"

#include "studio_protocol/records.h"

#include <expected>
#include <string>
#include <string_view>

namespace engine::studio {

// The track id of the mix row and of the mix's progress events.
inline constexpr std::string_view kMixTrackId = "__mix__";

// Ensures the mix; returns its audio id. A mix already stored under the key
// is answered from the store (Cache hit) without mixing again.
std::expected<std::string, StudioFailure> ensure_mix(StudioEngine& engine,
                                                     const studio_protocol::Request& request,
                                                     const output::CancellationToken& cancel,
                                                     const Emit& emit);

} // namespace engine::studio
