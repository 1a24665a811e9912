/*
 * Maps snapshot kinds to and from their stored words and computes a snapshot's content hash. The
 * hash sorts pointers to the pairs and tracks, not the caller's vectors, so the order in a draft
 * does not affect it as long as track ids are unique.
 */
#include "project_store/snapshot.h"

#include "base/blake3.h"

#include <fmt/format.h>

#include <algorithm>

namespace project_store {

std::string_view snapshot_kind_text(SnapshotKind kind) {
    return kind == SnapshotKind::Autosave ? "autosave" : "manual";
}

std::expected<SnapshotKind, StoreError> parse_snapshot_kind(std::string_view text) {
    if (text == "autosave") {
        return SnapshotKind::Autosave;
    }
    if (text == "manual") {
        return SnapshotKind::Manual;
    }
    return std::unexpected(StoreError::invalid(fmt::format("unknown snapshot kind `{}`", text)));
}

std::string snapshot_content_hash(const std::vector<MetadataPair>& metadata,
                                  const std::vector<TrackDefinition>& tracks) {
    static constexpr char kZero = '\0';
    base::Blake3Hasher hasher;
    hasher.update("velmora.snapshot/v1");
    hasher.update(&kZero, 1);

    // std::string compares as unsigned bytes, a prefix before its extensions.
    std::vector<const MetadataPair*> pairs;
    pairs.reserve(metadata.size());
    for (const MetadataPair& pair : metadata) {
        pairs.push_back(&pair);
    }
    // Pairs with the same key are ordered by value, so even repeated keys hash the same in
    // whatever order they were given.
    std::sort(pairs.begin(), pairs.end(),
              [](const MetadataPair* a, const MetadataPair* b) { return *a < *b; });
    for (const MetadataPair* pair : pairs) {
        hasher.update(pair->first);
        hasher.update(&kZero, 1);
        hasher.update(pair->second);
        hasher.update(&kZero, 1);
    }

    std::vector<const TrackDefinition*> ordered;
    ordered.reserve(tracks.size());
    for (const TrackDefinition& track : tracks) {
        ordered.push_back(&track);
    }
    // Only the id is compared, so tracks sharing an id keep the caller's order and that order then
    // enters the hash.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TrackDefinition* a, const TrackDefinition* b) {
        return a->track_id < b->track_id;
    });
    for (const TrackDefinition* track : ordered) {
        hasher.update(track->track_id);
        hasher.update(&kZero, 1);
        std::uint8_t revision[8];
        // Shifting fixes the byte order on every machine: revision 258 gives 2, 1 and six zero
        // bytes. The fixed width needs no separator after it.
        for (int i = 0; i < 8; ++i) {
            revision[i] = static_cast<std::uint8_t>(track->revision >> (8 * i));
        }
        hasher.update(revision, sizeof revision);
        hasher.update(track->definition_hash);
        hasher.update(&kZero, 1);
    }
    return hasher.finalize_hex();
}

} // namespace project_store
