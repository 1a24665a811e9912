/*
 * Derives a cache row's id by hashing its four parts in a fixed order, so equal content gets an
 * equal id.
 */
#include "project_store/cache_artifact.h"

#include "base/blake3.h"

namespace project_store {

std::string cache_artifact_id(std::string_view track_id, std::string_view stage, std::string_view cache_key,
                              std::span<const std::uint8_t> payload) {
    base::Blake3Hasher hasher;
    hasher.update(track_id);
    hasher.update(stage);
    hasher.update(cache_key);
    hasher.update(payload);
    return hasher.finalize_hex();
}

} // namespace project_store
