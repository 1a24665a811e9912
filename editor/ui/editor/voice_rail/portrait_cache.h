// A voice's portrait as the voice rail shows it, and the process-wide cache
// that keeps every portrait once it has been loaded.
#pragma once

#include "editor/ui/editor/voice_rail/portrait_pixels.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace editor::ui::voice_rail {

struct PortraitAsset {
    std::string key;                             // the portrait key, also the cache key
    std::shared_ptr<const PortraitPixels> image; // shared by the cache and every copy; none without a picture
    Rgba8 accent = kDefaultAccent;
};

// Portraits by key. Entries are added or replaced, never removed; a portrait
// that failed to load is kept too, without an image. The lock is held only
// for a lookup and for an insertion.
class PortraitCache {
public:
    // A copy of the entry (the image shared), or none.
    std::optional<PortraitAsset> find(std::string_view key) const;
    // Adds the asset under its key, replacing any entry there.
    void insert(const PortraitAsset& asset);

private:
    // FNV-1a over the key's bytes from a seed drawn once per process.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, PortraitAsset, KeyHash, std::equal_to<>> assets_;
};

// The process's one portrait cache.
PortraitCache& portrait_cache();

} // namespace editor::ui::voice_rail
