// Rows of the stage cache (`track_cache`): intermediate render results of a
// vocal track, found by track, stage and cache key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace project_store {

// One stored row, read back whole.
struct CacheArtifact {
    std::string track_id;
    std::string stage; // "phone_plan", "engine_score", "timing", "predicted_f0", "selected_f0", "mel"
    std::string cache_key;
    std::string artifact_id; // BLAKE3 of track id, stage, cache key and payload, in hex
    std::string origin;      // "velmora", "velmora_guest_fx", "quillstone"
    bool pinned = false;     // only "selected_f0" rows; pinned rows survive eviction
    std::string codec;       // "json", "utf8" or "f32le+zstd"
    std::string provenance_ron;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const CacheArtifact&, const CacheArtifact&) = default;
};

// What a caller stores: every part borrowed from the caller. The artifact id
// is computed from the content.
struct CacheArtifactDraft {
    std::string_view track_id;
    std::string_view stage;
    std::string_view cache_key;
    std::string_view origin;
    bool pinned = false;
    std::string_view codec;
    std::string_view provenance_ron;
    std::span<const std::uint8_t> payload;
};

// What a compaction did: rows deleted and the file's size before and after
// (0 where the size could not be read).
struct CacheCompaction {
    std::uint64_t deleted = 0;
    std::uint64_t size_before = 0;
    std::uint64_t size_after = 0;
};

// The artifact id: lower-case hex BLAKE3 of the four parts with nothing
// between them.
std::string cache_artifact_id(std::string_view track_id, std::string_view stage, std::string_view cache_key,
                              std::span<const std::uint8_t> payload);

} // namespace project_store
