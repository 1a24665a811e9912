/*
 * Counts stage-cache hits and misses in counters that stay at their maximum instead of wrapping to
 * zero.
 */
#include "editor/ui/shell/dev_tools/dev_tools_state.h"

#include "base/numeric.h"

namespace editor::ui::dev_tools {

void count_cache_event(DevToolsState& state, bool hit) {
    std::uint64_t& counter = hit ? state.cache_hits : state.cache_misses;
    counter = base::saturating_add<std::uint64_t>(counter, 1);
}

} // namespace editor::ui::dev_tools
