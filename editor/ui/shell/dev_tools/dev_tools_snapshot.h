// What the developer tools' queue section shows of the task lanes, gathered
// by the frame in the frames in which the window is drawn.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/ui/shell/dev_tools/dev_tools_state.h"

#include <cstdint>
#include <vector>

namespace editor::workers {
struct IoWorker;
} // namespace editor::workers

namespace editor::ui::dev_tools {

struct DevToolsSnapshot {
    // The running jobs' titles: Filesystem, Engine, Install; idle lanes left out.
    std::vector<i18n::UiMessage> running;
    // The queued jobs' titles, lane by lane in the same order, newest first
    // within a lane.
    std::vector<i18n::UiMessage> pending;
    // Engine-lane jobs that newer jobs of their kind replaced or pushed out.
    std::uint64_t collapsed = 0;
    std::uint64_t cache_hits = 0;
    std::uint64_t cache_misses = 0;
};

DevToolsSnapshot gather_dev_tools_snapshot(const workers::IoWorker& io, const DevToolsState& state);

} // namespace editor::ui::dev_tools
