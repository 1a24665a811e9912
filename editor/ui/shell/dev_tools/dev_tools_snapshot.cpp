/*
 * Copies job titles and counters out of the task lanes and the tools' state into plain values,
 * which the view then formats without reading the lanes.
 */
#include "editor/ui/shell/dev_tools/dev_tools_snapshot.h"

#include "editor/workers/queue/io_worker.h"

namespace editor::ui::dev_tools {

DevToolsSnapshot gather_dev_tools_snapshot(const workers::IoWorker& io, const DevToolsState& state) {
    DevToolsSnapshot snapshot;
    for (const workers::LaneWorker& lane : io.lanes) {
        if (lane.running) {
            snapshot.running.push_back(lane.running->title);
        }
    }
    for (const workers::LaneWorker& lane : io.lanes) {
        const std::vector<workers::PendingIoJob>& queue = lane.pending.queue;
        // Walks from the back, so a queue stored as A, B, C is listed C, B, A.
        for (auto job = queue.rbegin(); job != queue.rend(); ++job) {
            snapshot.pending.push_back(job->title);
        }
    }
    snapshot.collapsed = io.lane(workers::TaskLane::Engine).pending.coalesced;
    snapshot.cache_hits = state.cache_hits;
    snapshot.cache_misses = state.cache_misses;
    return snapshot;
}

} // namespace editor::ui::dev_tools
