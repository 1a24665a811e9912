// The engine slot of a lane: the engine child the Engine and Install lane
// threads keep between jobs, or the private slot of one Filesystem job.
// Dropping the slot releases its child (Shutdown, then a kill after 2 s).
#pragma once

#include "editor/engine_client/engine_child.h"

#include <optional>

namespace editor::workers {

struct EngineSlot {
    std::optional<engine_client::EngineChild> child;
};

} // namespace editor::workers
