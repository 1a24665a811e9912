// The engine slot of a lane: the engine child the Engine and Install lane
// threads keep between jobs, or the private slot of one Filesystem job.
// Dropping the slot releases its child (Shutdown, then a kill after 2 s).
// Beside the child it keeps what the last bake's stem keys were built from,
// so that the next bake builds again only what the rows it finds changed.
#pragma once

#include "editor/engine_client/engine_child.h"
#include "engine/studio/studio_engine.h"

#include <optional>

namespace editor::workers {

struct EngineSlot {
    std::optional<engine_client::EngineChild> child;
    engine::studio::HeldTracks stem_keys;
};

} // namespace editor::workers
