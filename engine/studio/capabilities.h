// The render controls the studio server advertises in its handshake answer:
// the track-definition settings it honours, their value types, bounds,
// defaults and the first stage whose cached result each one changes.
#pragma once

#include "studio_protocol/records.h"

#include <vector>

namespace engine::studio {

// The eleven descriptors, built afresh on every call (the worker default
// follows this process's current CPU affinity, at most 12).
std::vector<studio_protocol::CapabilityDescriptor> capabilities();

} // namespace engine::studio
