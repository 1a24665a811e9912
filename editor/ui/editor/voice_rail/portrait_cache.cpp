/*
 * Keeps the loaded portraits in a hash map behind one mutex. Lookups hand out copies, so no caller
 * holds a reference into the map once the lock is released.
 */
#include "editor/ui/editor/voice_rail/portrait_cache.h"

#include <random>

namespace editor::ui::voice_rail {

std::size_t PortraitCache::KeyHash::operator()(std::string_view key) const {
    // Drawn on the first hash and fixed from then on; a changing seed would make stored keys
    // impossible to find.
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    std::uint64_t hash = 0xCBF29CE484222325ull ^ seed;
    for (const char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    return static_cast<std::size_t>(hash);
}

std::optional<PortraitAsset> PortraitCache::find(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = assets_.find(key);
    if (found == assets_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void PortraitCache::insert(const PortraitAsset& asset) {
    const std::lock_guard lock(mutex_);
    assets_.insert_or_assign(asset.key, asset);
}

PortraitCache& portrait_cache() {
    // Built on the first call; concurrent first callers wait for it.
    static PortraitCache cache;
    return cache;
}

} // namespace editor::ui::voice_rail
