// Snapshots of a project and the stored track definition rows.
//
// A snapshot is a stored, content-hashed copy of a project's metadata pairs
// and track definitions at one edit revision of the editor. The store methods
// that stage, commit and read them are on ProjectStore (project_store.h).
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace project_store {

// One stored definition: a row of `track_def` or `snapshot_track_def`.
struct TrackDefinition {
    std::string track_id;        // "voice-N", or "__score__" for the score document
    std::uint64_t revision = 0;  // as the writer gave it
    std::string definition_hash; // BLAKE3 of `ron`, 64 lower-case hex digits
    std::string ron;             // the definition as object-notation text

    friend bool operator==(const TrackDefinition&, const TrackDefinition&) = default;
};

enum class SnapshotKind { Autosave, Manual };

// "autosave" or "manual".
std::string_view snapshot_kind_text(SnapshotKind kind);
// Exactly "autosave" or "manual"; anything else is Invalid
// "unknown snapshot kind `{}`".
std::expected<SnapshotKind, StoreError> parse_snapshot_kind(std::string_view text);

using MetadataPair = std::pair<std::string, std::string>;

// What a caller hands in to stage a snapshot.
struct SnapshotDraft {
    SnapshotKind kind = SnapshotKind::Autosave;
    std::uint64_t edit_revision = 0;
    std::vector<MetadataPair> metadata;
    std::vector<TrackDefinition> tracks;
};

// A stored snapshot as read back: pairs ordered by key, tracks by track id.
struct ProjectSnapshot {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent; // the committed snapshot when this one was staged
    SnapshotKind kind = SnapshotKind::Autosave;
    std::uint64_t edit_revision = 0;
    std::string content_hash;
    std::int64_t created_at_ms = 0;
    std::vector<MetadataPair> metadata;
    std::vector<TrackDefinition> tracks;

    friend bool operator==(const ProjectSnapshot&, const ProjectSnapshot&) = default;
};

// The committed head a writer read the project at: the committed snapshot,
// or none while the project has no commit. A commit made over it replaces
// only that state (ProjectStore::commit_snapshot).
struct ExpectedHead {
    std::optional<std::int64_t> committed;

    friend bool operator==(const ExpectedHead&, const ExpectedHead&) = default;
};

// The content hash of a draft's metadata pairs and tracks: BLAKE3 over
// "velmora.snapshot/v1" 00, then the pairs sorted by key and value (key 00
// value 00 each), then the tracks sorted stably by track id (id 00, revision
// as 8 bytes little-endian, definition hash 00 each), as 64 lower-case hex
// digits. The kind, the edit revision and the definition texts do not enter.
std::string snapshot_content_hash(const std::vector<MetadataPair>& metadata,
                                  const std::vector<TrackDefinition>& tracks);

} // namespace project_store
