#include "editor/ui/shell/dev_tools/dev_tools_state.h"

#include <limits>

namespace editor::ui::dev_tools {

void count_cache_event(DevToolsState& state, bool hit) {
    std::uint64_t& counter = hit ? state.cache_hits : state.cache_misses;
    if (counter < std::numeric_limits<std::uint64_t>::max()) {
        ++counter;
    }
}

} // namespace editor::ui::dev_tools
