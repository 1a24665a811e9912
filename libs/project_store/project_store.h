// An open project: one SQLite file (".velmora") at schema version 3.
//
// Each job, thread or program that works on a project opens its own store and
// uses it from one thread at a time; the store may move between threads. The
// editor and the engine keep the same file open together: the WAL journal
// and a busy timeout of 5000 ms on every connection let them share it, and
// every transaction that writes begins with BEGIN IMMEDIATE so the two wait
// for each other instead of failing midway.
//
//     auto store = project_store::ProjectStore::open("song.velmora");
//     if (!store) { show(store.error().message()); return; }
//     auto revision = store->revision();
//
// The methods are defined by subject: opening and metadata in
// project_store.cpp, migration and backup in migration.cpp, snapshots and
// track definition rows in snapshot_store.cpp.
#pragma once

#include "base/uninitialised_allocator.h"
#include "project_store/audio_track.h"
#include "project_store/cache_artifact.h"
#include "project_store/snapshot.h"
#include "project_store/sqlite.h"
#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace project_store {

// The busy timeout of every connection, in milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

class ProjectStore {
public:
    // Opens or creates the project file at `path`, creating missing parent
    // directories, and brings it to schema version 3. A file at version 1 or
    // 2 that existed before the call is first copied to
    // "{file}.pre-v{N}.bak" beside it (never overwriting an earlier copy). A
    // newer file is refused with UnsupportedSchema. The file may come from
    // anyone: SQL stored in it is not trusted, and a schema holding a
    // trigger, a view or a table or index the store does not make is refused
    // with Invalid before anything is written (require_store_schema).
    static std::expected<ProjectStore, StoreError> open(const std::filesystem::path& path);
    // A new, empty version-3 project held in memory, lost when dropped.
    static std::expected<ProjectStore, StoreError> open_in_memory();

    // The path as the caller passed it (relative stays relative), or ":memory:".
    const std::filesystem::path& path() const { return path_; }

    // The value of a `metadata` row; none when there is no row.
    std::expected<std::optional<std::string>, StoreError> metadata(std::string_view key);
    // "project_revision" as an unsigned decimal; 0 when there is no row.
    std::expected<std::uint64_t, StoreError> revision();

    // Where the pre-migration copy of `path` at `version` lies: the file name
    // (or "project" when it is no valid UTF-8 file name) with
    // ".pre-v{version}.bak", in the same directory. Touches no file.
    static std::filesystem::path migration_backup_path(const std::filesystem::path& path,
                                                       std::uint32_t version);

    // The migration transaction: the schema batch, "schema_version" = "3", a
    // "project_id" and "project_revision" "0" where missing, the head row.
    std::expected<void, StoreError> migrate();

    // Copies what the WAL journal holds into the database file as far as no
    // other connection's reader is in the way ("PRAGMA wal_checkpoint(PASSIVE)").
    // It never waits for the other program, so part of the journal may stay.
    std::expected<void, StoreError> checkpoint();

    // ---- snapshots and track definitions (snapshot_store.cpp) -------------

    // Stores a draft as one complete snapshot; an autosave draft becomes the
    // autosave head. Returns the snapshot as read back.
    std::expected<ProjectSnapshot, StoreError> stage_snapshot(const SnapshotDraft& draft);
    // Makes a complete snapshot the project's current definitions and
    // metadata, sets it as committed head and clears the autosave head.
    std::expected<ProjectSnapshot, StoreError> commit_snapshot(std::int64_t snapshot_id);
    // The same, only while the committed head is still `started_from`, read
    // in the commit's own write transaction: when another writer committed
    // since, the commit fails with HeadMoved and changes nothing, so a save
    // never replaces a state its writer did not start from.
    std::expected<ProjectSnapshot, StoreError> commit_snapshot(std::int64_t snapshot_id,
                                                               ExpectedHead started_from);
    // A complete snapshot; NotFound "snapshot `{}`" otherwise.
    std::expected<ProjectSnapshot, StoreError> snapshot(std::int64_t snapshot_id);
    // "committed_snapshot_id" or "autosave_snapshot_id" of the head row.
    std::expected<std::optional<std::int64_t>, StoreError> head_snapshot_id(std::string_view column);
    std::expected<std::optional<ProjectSnapshot>, StoreError> committed_snapshot();
    // The autosave snapshot staged since the last commit, if any.
    std::expected<std::optional<ProjectSnapshot>, StoreError> recoverable_snapshot();

    // Writes one `track_def` row (replacing the track's row) with the digest
    // of `ron` as its hash, outside any snapshot.
    std::expected<TrackDefinition, StoreError>
    put_track_definition(std::string_view track_id, std::uint64_t revision, std::string_view ron);
    // NotFound "track `{}`" when the track has no row.
    std::expected<TrackDefinition, StoreError> track_definition(std::string_view track_id);
    // The revision and content digest of a track's row, without its text;
    // NotFound as track_definition.
    std::expected<std::pair<std::uint64_t, std::string>, StoreError>
    track_definition_stamp(std::string_view track_id);
    // Every `track_def` row, ordered by track id.
    std::expected<std::vector<TrackDefinition>, StoreError> track_definitions();

    // ---- stage cache (stage_cache.cpp) ------------------------------------

    // Stores a row under its (track, stage, cache key), replacing the row of
    // that triple in place; only "selected_f0" rows may be pinned. Returns
    // the row as read back.
    std::expected<CacheArtifact, StoreError> put_cache(const CacheArtifactDraft& draft);
    // Stores a float array with codec "f32le+zstd" and its provenance record.
    std::expected<CacheArtifact, StoreError>
    put_f32_cache(std::string_view track_id, std::string_view stage, std::string_view cache_key,
                  std::string_view origin, bool pinned, std::string_view details_ron,
                  std::span<const std::uint64_t> shape, std::span<const float> values);
    // The row of a triple; none when there is no row.
    std::expected<std::optional<CacheArtifact>, StoreError>
    find_cache(std::string_view track_id, std::string_view stage, std::string_view cache_key);
    // Whether the row of the draft's triple has the draft's origin, pin,
    // codec and provenance. The payload is neither read nor compared: the
    // key of a triple names its content.
    std::expected<bool, StoreError> holds_cache(const CacheArtifactDraft& draft);
    // The artifact id of a triple's row, without reading its payload.
    std::expected<std::optional<std::string>, StoreError>
    find_cache_id(std::string_view track_id, std::string_view stage, std::string_view cache_key);
    // NotFound "artifact `{}`" when no row has the id.
    std::expected<CacheArtifact, StoreError> cache_by_id(std::string_view artifact_id);
    // The row of the id without its payload (`payload` stays empty); NotFound
    // as cache_by_id.
    std::expected<CacheArtifact, StoreError> cache_header_by_id(std::string_view artifact_id);
    // The floats of an "f32le+zstd" row; Corrupt "array" otherwise.
    std::expected<base::FloatArray, StoreError> decode_f32_cache(std::string_view artifact_id);
    // Deletes the oldest unpinned rows until at most `keep` rows remain (or
    // no unpinned row is left); returns the number deleted.
    std::expected<std::uint64_t, StoreError> evict_unpinned(std::uint64_t keep);
    // Evicts down to `keep` rows, then VACUUMs the file.
    std::expected<CacheCompaction, StoreError> compact_cache(std::uint64_t keep);

    // ---- audio rows (audio_rows.cpp) --------------------------------------

    // Stores audio as a new row (an identical row is left as it is) and
    // returns its audio id.
    std::expected<std::string, StoreError> put_audio(std::string_view track_id, AudioRole role,
                                                     std::uint32_t sample_rate, std::uint16_t channels,
                                                     std::string_view metadata_ron,
                                                     std::span<const float> samples);
    // Replaces every row of the track and role with one new row, in one
    // transaction; returns its audio id.
    std::expected<std::string, StoreError> replace_audio(std::string_view track_id, AudioRole role,
                                                         std::uint32_t sample_rate, std::uint16_t channels,
                                                         std::string_view metadata_ron,
                                                         std::span<const float> samples);
    // The decoded row; NotFound "audio `{}`" when no row has the id.
    std::expected<AudioTrack, StoreError> audio(std::string_view audio_id);
    // The row's fields without its samples (`samples` stays empty): the
    // stream is neither read nor decoded. NotFound as audio(); a frame count
    // past an hour (or one whose sample count overflows) is Corrupt, as there.
    std::expected<AudioTrack, StoreError> audio_header(std::string_view audio_id);
    // The id of the newest row with exactly this metadata text, if any.
    std::expected<std::optional<std::string>, StoreError>
    find_audio(std::string_view track_id, AudioRole role, std::string_view metadata_ron);
    // The newest row of the track and role, decoded, if any.
    std::expected<std::optional<AudioTrack>, StoreError> latest_audio_for_track(std::string_view track_id,
                                                                                AudioRole role);
    // The newest row of each track that has rows of the role, oldest first.
    std::expected<std::vector<AudioTrack>, StoreError> latest_audio_by_role(AudioRole role);
    // Deletes every row of the track and role; returns how many.
    std::expected<std::uint64_t, StoreError> remove_audio_for_track(std::string_view track_id,
                                                                    AudioRole role);

    // ---- reference audio (reference_audio.cpp) ----------------------------

    // Reads a ".wav" or ".flac" file (any case) and makes it the track's one
    // reference row, with `metadata_ron` (the reference settings text) as its
    // metadata; returns the audio id.
    std::expected<std::string, StoreError> import_reference(std::string_view track_id,
                                                            const std::filesystem::path& path,
                                                            std::string_view metadata_ron);

    // ---- voice-model bundle fingerprint (fingerprint.cpp) -----------------

    // The BLAKE3 fingerprint of every regular file below `bundle` (names and
    // contents). File digests are remembered in `singer_file_hash` by path,
    // size and modification time, in one transaction of its own. A stop
    // requested on `stop` ends the walk or the hashing within one entry or
    // one piece of a file, with Io ECANCELED, and nothing stored.
    std::expected<std::string, StoreError> fingerprint_singer_bundle(const std::filesystem::path& bundle,
                                                                     const std::stop_token& stop = {});

    // The connection, for code of this library that adds its own tables' work.
    sqlite::Connection& connection() { return connection_; }

private:
    std::expected<ProjectSnapshot, StoreError> commit_over(std::int64_t snapshot_id,
                                                           const ExpectedHead* started_from);

    ProjectStore(std::filesystem::path path, sqlite::Connection connection)
        : path_(std::move(path)), connection_(std::move(connection)) {}

    std::filesystem::path path_;
    sqlite::Connection connection_;
};

// The schema version of an open database: 0 without a `metadata` table or a
// "schema_version" row; Invalid "invalid schema_version `{}`" for a text that
// is no unsigned 32-bit decimal.
std::expected<std::uint32_t, StoreError> read_schema_version(sqlite::Connection& connection);

// Writes the pre-migration copy of the database open on `connection` (the
// file at `path`, at `version`) with SQLite's online backup, unless a regular
// file of the copy's name exists already.
std::expected<void, StoreError> backup_before_migration(sqlite::Connection& connection,
                                                        const std::filesystem::path& path,
                                                        std::uint32_t version);

} // namespace project_store
