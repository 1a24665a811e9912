// The engine slot of a lane: the engine child the Engine and Install lane
// threads keep between jobs, or the private slot of one Filesystem job.
// Dropping the slot releases its child.
#pragma once

namespace editor::workers {

struct EngineSlot {};

} // namespace editor::workers
