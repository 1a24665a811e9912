/*
 * Finds or builds the plug-in context for a package's content, keyed by a hash of that content.
 * The map is thread-local, so lookups take no lock and a context is not handed to another thread
 * from here.
 */
#include "editor/plugins/context_cache.h"

#include "base/sha256.h"

#include <unordered_map>

namespace editor::plugins {

namespace {

// Contexts are bound to the thread that built them.
thread_local std::unordered_map<std::string, std::shared_ptr<PersistentPluginContext>> CONTEXT_CACHE;

} // namespace

std::string context_key(std::string_view plugin_id, std::string_view bundle, const GuestFileMap& files) {
    static constexpr char kZero = '\0';
    base::Sha256Hasher hasher;
    hasher.update(plugin_id);
    hasher.update(&kZero, 1);
    hasher.update(bundle);
    // The map iterates in name order, so the same files give the same key however they were
    // inserted. A null entry adds its name but no bytes.
    for (const auto& [name, bytes] : files) {
        hasher.update(&kZero, 1);
        hasher.update(name);
        hasher.update(&kZero, 1);
        if (bytes) {
            hasher.update(*bytes);
        }
    }
    return hasher.finalize_hex();
}

std::expected<std::shared_ptr<PersistentPluginContext>, std::string>
shared_plugin_context(std::string_view plugin_id, std::string_view bundle, const GuestFileMap& files) {
    return shared_plugin_context(context_key(plugin_id, bundle, files), plugin_id, bundle, files);
}

std::expected<std::shared_ptr<PersistentPluginContext>, std::string>
shared_plugin_context(std::string key, std::string_view plugin_id, std::string_view bundle,
                      const GuestFileMap& files) {
    // A hit rests on the key alone; the other arguments are not compared, so a wrong key would
    // return another package's context.
    if (auto found = CONTEXT_CACHE.find(key); found != CONTEXT_CACHE.end()) {
        return found->second;
    }
    auto created = PersistentPluginContext::create(plugin_id, bundle, files);
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    CONTEXT_CACHE.emplace(std::move(key), *created);
    return std::move(*created);
}

} // namespace editor::plugins
