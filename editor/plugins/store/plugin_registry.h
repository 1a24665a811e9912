// The packages of one plugins folder, built once and then shared from a
// process-wide cache until somebody invalidates it.
//
//   auto registry = load_registry(AppPaths::discover());
//   for (const PluginRecord& record : registry->records) ...
//
// Building never fails: every problem becomes a warning line.
#pragma once

#include "editor/diagnostics/log_line.h"
#include "editor/paths.h"
#include "editor/plugins/store/plugin_record.h"
#include "editor/plugins/store/plugin_state_file.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace editor::plugins {

struct PluginRegistry {
    std::vector<PluginRecord> records; // one per id, ids in byte order
    PluginStateFile state;             // the enable state read with them
    std::vector<diagnostics::ParsedLogLine> warnings;

    // The warnings, in the order raised, for the render log.
    std::vector<diagnostics::ParsedLogLine> diagnostics_for_log() const { return warnings; }
};

// From the cache when present, else built from disk and published.
std::shared_ptr<const PluginRegistry> load_registry(const AppPaths& paths);

// Builds from disk, leaving the cache alone.
std::shared_ptr<const PluginRegistry> load_registry_uncached(const AppPaths& paths);

// The next load_registry of this plugins folder rebuilds. Registries already
// handed out stay as they are.
void invalidate_registry_cache(const AppPaths& paths);

// Enabled language packages by (order, id); a "hash mismatch" record stays
// (the language client checks the digest itself).
std::vector<std::reference_wrapper<const PluginRecord>> language_plugins(const PluginRegistry& registry);

} // namespace editor::plugins
