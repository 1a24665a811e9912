/*
 * Scans a plugins folder into a registry with one record per package id, and keeps finished
 * registries in a process-wide map keyed by folder path. A lookup reads the current map; on a miss
 * it scans the disk and publishes the result by swapping in a changed copy of the map. Readers can
 * go on using the map they loaded while another thread swaps, and invalidation goes through the
 * same swap. Picking language packages works on a finished registry and returns references into
 * it, so the caller must keep that registry alive.
 */
#include "editor/plugins/store/plugin_registry.h"

#include "base/io_error.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fmt/format.h>
#include <map>
#include <system_error>
#include <utility>

namespace editor::plugins {

namespace fs = std::filesystem;

namespace {

// Never changed once installed: every change copies the map and swaps the
// copy in.
using CacheMap = std::map<fs::path, std::shared_ptr<const PluginRegistry>>;

std::atomic<std::shared_ptr<const CacheMap>>& registry_cache() {
    static std::atomic<std::shared_ptr<const CacheMap>> cache{std::make_shared<const CacheMap>()};
    return cache;
}

// `change` can run several times: a failed exchange, which may be spurious, reloads `current`, and
// the next round copies that map and applies the change again. It must therefore do nothing but
// edit the map it is given.
template <typename Change> void update_cache(Change change) {
    auto& cache = registry_cache();
    auto current = cache.load();
    for (;;) {
        auto next = std::make_shared<CacheMap>(*current);
        change(*next);
        std::shared_ptr<const CacheMap> installed = std::move(next);
        if (cache.compare_exchange_weak(current, installed)) {
            return;
        }
    }
}

} // namespace

std::shared_ptr<const PluginRegistry> load_registry_uncached(const AppPaths& paths) {
    auto registry = std::make_shared<PluginRegistry>();
    registry->state = PluginStateFile::load(paths);
    const fs::path folder = plugins_dir(paths);
    std::map<std::string, PluginRecord> by_id;
    std::uint64_t guest_bytes = 0; // held by the records in by_id

    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory) {
            plugin_warning(registry->warnings, fmt::format("read plugin directory {}: {}", folder.string(),
                                                           base::os_error_text(error)));
        }
        return registry;
    }
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            plugin_warning(registry->warnings, fmt::format("read plugin directory entry under {}: {}",
                                                           folder.string(), base::os_error_text(error)));
            break;
        }
        const fs::path path = folder / entries->path().filename();
        std::error_code status_error;
        // is_directory follows links, so a link to a package folder is loaded like the folder
        // itself.
        if (!fs::is_directory(path, status_error) || status_error) {
            continue; // plain files ("state.toml"), dangling links
        }
        if (auto record = load_package(path, registry->state, registry->warnings, guest_bytes)) {
            // A later folder with the same id replaces the earlier record. The old files leave the
            // total before the new ones enter it: with 30 bytes held, replacing a 10-byte package
            // by a 4-byte one gives 24. While the successor loads, the old bytes still count.
            auto [slot, added] = by_id.try_emplace(record->manifest.id);
            if (!added) {
                guest_bytes -= held_bytes(slot->second.files);
            }
            guest_bytes += held_bytes(record->files);
            slot->second = std::move(*record);
        }
    }
    registry->records.reserve(by_id.size());
    for (auto& [id, record] : by_id) {
        registry->records.push_back(std::move(record));
    }
    return registry;
}

std::shared_ptr<const PluginRegistry> load_registry(const AppPaths& paths) {
    const fs::path key = plugins_dir(paths);
    {
        const auto map = registry_cache().load();
        if (const auto found = map->find(key); found != map->end()) {
            return found->second;
        }
    }
    // Threads that miss together each scan the disk, and the later publish replaces the earlier
    // one; each caller keeps the registry it built.
    auto registry = load_registry_uncached(paths);
    update_cache([&](CacheMap& map) { map.insert_or_assign(key, registry); });
    return registry;
}

void invalidate_registry_cache(const AppPaths& paths) {
    const fs::path key = plugins_dir(paths);
    update_cache([&](CacheMap& map) { map.erase(key); });
}

std::vector<std::reference_wrapper<const PluginRecord>> language_plugins(const PluginRegistry& registry) {
    std::vector<std::reference_wrapper<const PluginRecord>> found;
    for (const PluginRecord& record : registry.records) {
        if (record.enabled && record.describe.role == plugin_protocol::PackageRole::Language) {
            found.emplace_back(record);
        }
    }
    // Lower order first, then id: (5, b), (5, a), (1, c) becomes c, a, b.
    std::stable_sort(found.begin(), found.end(), [](const PluginRecord& a, const PluginRecord& b) {
        if (a.manifest.order != b.manifest.order) {
            return a.manifest.order < b.manifest.order;
        }
        return a.manifest.id < b.manifest.id;
    });
    return found;
}

} // namespace editor::plugins
