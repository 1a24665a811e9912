// The developer tools' own state, kept by the application for the life of
// the process: which of the toolkit's own windows are open, and how often the
// engine's stage cache answered during jobs.
#pragma once

#include <cstdint>

namespace editor::ui::dev_tools {

struct DevToolsState {
    bool show_toolkit_settings = false;   // the toolkit's style editor
    bool show_toolkit_inspection = false; // the toolkit's metrics and inspection view
    bool show_toolkit_memory = false;     // what the toolkit keeps of the current frame
    std::uint64_t cache_hits = 0;         // saturating
    std::uint64_t cache_misses = 0;       // saturating
};

// Counts one stage-cache event the engine sent, by its hit flag.
void count_cache_event(DevToolsState& state, bool hit);

} // namespace editor::ui::dev_tools
