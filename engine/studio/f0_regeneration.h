// F0 regeneration from a cursor: the track's current selected F0 kept before
// the cursor frame, a fresh pitch prediction with the requested seed (through
// the post-pitch chain) from it on, stored as a new pinned selected-F0
// artifact. The track's definition is left as it is: the editor adopts the
// result by naming it as the definition's selected F0.
#pragma once

#include "engine/output/cancellation.h"
#include "engine/studio/emit.h"
#include "engine/studio/studio_engine.h"
#include "engine/studio/studio_failure.h"

#include "studio_protocol/records.h"

#include <cstdint>
#include <expected>

namespace engine::studio {

// The largest pitch seed, 2^24 - 1: the seed reaches the pitch model as a
// 32-bit float, which holds every integer up to here exactly.
inline constexpr std::uint32_t kMaxPitchSeed = 16777215;

// Handles RegenerateF0 after the revision check: sends the stage, section
// and pitch-run events, then ArtifactReady and Completed with the new
// artifact's id (or Failed StaleRevision when the project moved meanwhile).
std::expected<void, StudioFailure> regenerate_f0(StudioEngine& engine,
                                                 const studio_protocol::Request& request,
                                                 const studio_protocol::request::RegenerateF0& regenerate,
                                                 const output::CancellationToken& cancel, const Emit& emit);

} // namespace engine::studio
