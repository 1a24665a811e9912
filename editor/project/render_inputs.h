// Whether two track definitions render the same: every field but gain, pan,
// mute and solo compared, the pitch-influence amount and the tone weight
// within 2^-23 of each other.
#pragma once

#include "project_store/track_definition.h"

namespace editor::project {

// A difference of exactly 2^-23, or a NaN on either side, is a change.
bool same_render_inputs(const project_store::VocalTrackDefinition& a,
                        const project_store::VocalTrackDefinition& b);

} // namespace editor::project
