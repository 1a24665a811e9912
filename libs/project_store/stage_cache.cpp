// ProjectStore's stage cache: rows of `track_cache`, found by (track, stage,
// cache key) or by artifact id, with float arrays in the "f32le+zstd" codec.

#include "project_store/array_codec.h"
#include "project_store/array_provenance.h"
#include "project_store/bound_statement.h"
#include "project_store/project_store.h"

#include <fmt/core.h>

#include <filesystem>

namespace project_store {

namespace {

// Written by put_f32_cache and required by decode_f32_cache. Changing it would make arrays already
// stored read as corrupt.
constexpr std::string_view kF32Codec = "f32le+zstd";
// The one stage whose rows put_cache lets be pinned. The error message there spells the name out,
// so the two must change together.
constexpr std::string_view kPinnableStage = "selected_f0";

// read_artifact reads these columns by position, 0 to 8, so this list, the header list below and
// that function must keep the same order. Both end in a space because "FROM" is appended directly.
// The header list uses X'', an empty blob, because a NULL would fail the strict column_blob read.
constexpr std::string_view kCacheColumns =
    "SELECT track_id, stage, cache_key, artifact_id, origin, pinned, codec, provenance_ron, payload ";
// The same columns with an empty payload in place of the stored one.
constexpr std::string_view kCacheHeaderColumns =
    "SELECT track_id, stage, cache_key, artifact_id, origin, pinned, codec, provenance_ron, X'' ";

// Reads the nine columns of the current row, in table order.
std::expected<CacheArtifact, StoreError> read_artifact(const sqlite::Statement& st) {
    CacheArtifact artifact;
    // Holds the error of the text read that failed. It is used only after `text` has returned
    // false, and the || chains stop at the first failure, so no later read replaces it.
    std::expected<void, sqlite::SqlError> ok;
    auto text = [&](int column, std::string& out) {
        auto value = st.column_text(column);
        if (!value) {
            ok = std::unexpected(std::move(value.error()));
            return false;
        }
        out = std::move(*value);
        return true;
    };
    if (!text(0, artifact.track_id) || !text(1, artifact.stage) || !text(2, artifact.cache_key) ||
        !text(3, artifact.artifact_id) || !text(4, artifact.origin)) {
        return sql_failure(std::move(ok.error()));
    }
    auto pinned = st.column_i64(5);
    if (!pinned) {
        return sql_failure(std::move(pinned.error()));
    }
    // Any value other than 0 counts as pinned, which agrees with evict_unpinned, where only rows
    // with pinned = 0 are deleted.
    artifact.pinned = *pinned != 0;
    if (!text(6, artifact.codec) || !text(7, artifact.provenance_ron)) {
        return sql_failure(std::move(ok.error()));
    }
    auto payload = st.column_blob(8);
    if (!payload) {
        return sql_failure(std::move(payload.error()));
    }
    artifact.payload = std::move(*payload);
    return artifact;
}

// The row of `artifact_id`, read through `columns` (kCacheColumns or
// kCacheHeaderColumns).
std::expected<CacheArtifact, StoreError>
cache_row_by_id(sqlite::Connection& connection, std::string_view columns, std::string_view artifact_id) {
    // Only a constant column list is joined into the SQL; the id is bound as a parameter, so its
    // characters cannot alter the statement.
    auto row =
        query_row(connection, std::string(columns) + "FROM track_cache WHERE artifact_id = ?1", artifact_id);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // The outer layer tells of a failed query, the inner one of a missing row. Here a missing row
    // is an error, while find_cache returns it as an empty result.
    if (!*row) {
        return std::unexpected(StoreError::not_found(fmt::format("artifact `{}`", artifact_id)));
    }
    // The statement belongs to `row`, which has to live until read_artifact has copied the values
    // out.
    sqlite::Statement& st = **row;
    return read_artifact(st);
}

// The size of the project file, 0 when it cannot be read (an in-memory
// project has none).
std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code ec;
    // On failure this overload sets `ec` and returns the largest uintmax_t, so `ec` must be tested
    // before the size is used.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace

std::expected<CacheArtifact, StoreError> ProjectStore::put_cache(const CacheArtifactDraft& draft) {
    // Checked before anything is written, so a refused draft leaves the table as it was. Pinned
    // rows escape eviction, which is why this limit also bounds what can stay in the cache for
    // good.
    if (draft.pinned && draft.stage != kPinnableStage) {
        return std::unexpected(StoreError::invalid("only selected_f0 artifacts may be pinned"));
    }
    // The id is computed from the track, stage, key and payload. Origin, pinning, codec and
    // provenance take no part in it, so the update below has to compare those columns separately
    // to notice that they changed.
    const std::string artifact_id =
        cache_artifact_id(draft.track_id, draft.stage, draft.cache_key, draft.payload);
    // An existing row of the triple is updated in place and so keeps its
    // row number, and with it its place in the eviction order; a row that
    // already holds all of it is not written again.
    auto stored =
        run_bound(connection_,
                  "INSERT INTO track_cache( track_id, stage, cache_key, artifact_id, origin, pinned, codec, "
                  "provenance_ron, payload ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                  "ON CONFLICT(track_id, stage, cache_key) DO UPDATE SET "
                  "artifact_id = excluded.artifact_id, origin = excluded.origin, pinned = excluded.pinned, "
                  "codec = excluded.codec, provenance_ron = excluded.provenance_ron, "
                  "payload = excluded.payload "
                  "WHERE artifact_id IS NOT excluded.artifact_id OR origin IS NOT excluded.origin OR "
                  "pinned IS NOT excluded.pinned OR codec IS NOT excluded.codec OR "
                  "provenance_ron IS NOT excluded.provenance_ron OR payload IS NOT excluded.payload",
                  draft.track_id, draft.stage, draft.cache_key, std::string_view(artifact_id), draft.origin,
                  std::int64_t{draft.pinned ? 1 : 0}, draft.codec, draft.provenance_ron, draft.payload);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // Reads the row back, payload included, so the caller gets what the table holds even when the
    // update was skipped because nothing differed.
    return cache_by_id(artifact_id);
}

std::expected<CacheArtifact, StoreError>
ProjectStore::put_f32_cache(std::string_view track_id, std::string_view stage, std::string_view cache_key,
                            std::string_view origin, bool pinned, std::string_view details_ron,
                            std::span<const std::uint64_t> shape, std::span<const float> values) {
    // Encoding and provenance are both finished before put_cache runs, so a failure in either
    // leaves the table unchanged.
    auto payload = encode_f32_zstd(values);
    if (!payload) {
        return std::unexpected(std::move(payload.error()));
    }
    // The encoder receives the values alone, so the shape travels in the provenance text beside
    // the payload.
    auto provenance = write_array_provenance(ArrayProvenance{
        .dtype = "f32_le", .shape = {shape.begin(), shape.end()}, .details_ron = std::string(details_ron)});
    if (!provenance) {
        return std::unexpected(std::move(provenance.error()));
    }
    // The pinning rule of put_cache applies here too: `pinned` with another stage than selected_f0
    // is refused, though only after the array has been encoded.
    return put_cache(CacheArtifactDraft{.track_id = track_id,
                                        .stage = stage,
                                        .cache_key = cache_key,
                                        .origin = origin,
                                        .pinned = pinned,
                                        .codec = kF32Codec,
                                        .provenance_ron = *provenance,
                                        .payload = *payload});
}

std::expected<std::optional<CacheArtifact>, StoreError>
ProjectStore::find_cache(std::string_view track_id, std::string_view stage, std::string_view cache_key) {
    // At most one row can match, since the ON CONFLICT clause in put_cache requires these three
    // columns to be unique together.
    auto row = query_row(connection_,
                         std::string(kCacheColumns) +
                             "FROM track_cache WHERE track_id = ?1 AND stage = ?2 AND cache_key = ?3",
                         track_id, stage, cache_key);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // A cache miss is an ordinary outcome, so it gives an empty optional and not the not_found
    // error of cache_by_id.
    if (!*row) {
        return std::nullopt;
    }
    sqlite::Statement& st = **row;
    auto artifact = read_artifact(st);
    if (!artifact) {
        return std::unexpected(std::move(artifact.error()));
    }
    return std::move(*artifact);
}

// Compares everything in the draft except the payload, and reads no stored payload either. True
// therefore means that a row with the same key and description exists, not that its bytes equal
// the draft's.
std::expected<bool, StoreError> ProjectStore::holds_cache(const CacheArtifactDraft& draft) {
    auto row =
        query_row(connection_,
                  "SELECT 1 FROM track_cache WHERE track_id = ?1 AND stage = ?2 AND cache_key = ?3 AND "
                  "origin = ?4 AND pinned = ?5 AND codec = ?6 AND provenance_ron = ?7",
                  draft.track_id, draft.stage, draft.cache_key, draft.origin,
                  std::int64_t{draft.pinned ? 1 : 0}, draft.codec, draft.provenance_ron);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    return row->has_value();
}

std::expected<std::optional<std::string>, StoreError>
ProjectStore::find_cache_id(std::string_view track_id, std::string_view stage, std::string_view cache_key) {
    // Selects the id alone, which spares loading a possibly large payload when the caller just
    // needs to refer to the artifact.
    auto row =
        query_row(connection_,
                  "SELECT artifact_id FROM track_cache WHERE track_id = ?1 AND stage = ?2 AND cache_key = ?3",
                  track_id, stage, cache_key);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return std::nullopt;
    }
    auto id = (*row)->column_text(0);
    if (!id) {
        return sql_failure(std::move(id.error()));
    }
    return std::move(*id);
}

std::expected<CacheArtifact, StoreError> ProjectStore::cache_by_id(std::string_view artifact_id) {
    return cache_row_by_id(connection_, kCacheColumns, artifact_id);
}

// The returned payload is empty whatever the table holds, so it says nothing about the stored size
// and must not be decoded; cache_by_id gives the real one.
std::expected<CacheArtifact, StoreError> ProjectStore::cache_header_by_id(std::string_view artifact_id) {
    return cache_row_by_id(connection_, kCacheHeaderColumns, artifact_id);
}

std::expected<base::FloatArray, StoreError> ProjectStore::decode_f32_cache(std::string_view artifact_id) {
    auto artifact = cache_by_id(artifact_id);
    if (!artifact) {
        return std::unexpected(std::move(artifact.error()));
    }
    // The codec is checked first, because bytes in another format could not be decoded
    // meaningfully. A wrong codec and a failed decode are both reported as corrupt, whereas an
    // unknown id comes back as not_found from cache_by_id.
    if (artifact->codec != kF32Codec) {
        return std::unexpected(StoreError::corrupt("array", std::string(artifact_id),
                                                   fmt::format("unexpected codec `{}`", artifact->codec)));
    }
    auto values = decode_f32_zstd(artifact->payload);
    if (!values) {
        return std::unexpected(
            StoreError::corrupt("array", std::string(artifact_id), std::move(values.error())));
    }
    return std::move(*values);
}

// `keep` is measured against all rows, pinned ones included. With 10 rows and a keep of 6, up to 4
// unpinned rows go, lowest row number first; if just 3 are unpinned, 3 are deleted and 7 remain.
std::expected<std::uint64_t, StoreError> ProjectStore::evict_unpinned(std::uint64_t keep) {
    auto row = query_row(connection_, "SELECT COUNT(*) FROM track_cache");
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // COUNT(*) gives one row even for an empty table; this test guards the dereference below.
    if (!*row) {
        return sql_failure(sqlite::no_rows_error());
    }
    auto count = (*row)->column_u64(0);
    if (!count) {
        return sql_failure(std::move(count.error()));
    }
    // Besides saving a needless delete, this keeps the unsigned `*count - keep` below from
    // wrapping to a huge limit, which would empty the table of unpinned rows.
    if (*count <= keep) {
        return 0;
    }
    // The oldest unpinned rows by row number; pinned rows are never deleted,
    // so the table may stay above the keep count.
    auto deleted =
        run_bound(connection_,
                  "DELETE FROM track_cache WHERE artifact_id IN ( SELECT artifact_id FROM track_cache "
                  "WHERE pinned = 0 ORDER BY rowid LIMIT ?1 )",
                  std::uint64_t{*count - keep});
    if (!deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    // Reports the rows changed by the latest write on this connection, so no other write may come
    // between the DELETE and this call.
    return static_cast<std::uint64_t>(sqlite3_changes64(connection_.handle()));
}

std::expected<CacheCompaction, StoreError> ProjectStore::compact_cache(std::uint64_t keep) {
    CacheCompaction result;
    // Taken before the eviction, to compare with the size after VACUUM. Deleting rows mostly just
    // marks pages as free inside the file; it is VACUUM that rebuilds the file without them, so it
    // runs even when no row was deleted.
    result.size_before = file_size_or_zero(path_);
    auto deleted = evict_unpinned(keep);
    if (!deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    result.deleted = *deleted;
    // VACUUM fails inside a transaction the caller holds open.
    if (auto vacuumed = connection_.execute("VACUUM"); !vacuumed) {
        // The eviction has already been carried out at this point: an error from VACUUM does not
        // bring the deleted rows back, and their number is not returned.
        return sql_failure(std::move(vacuumed.error()));
    }
    result.size_after = file_size_or_zero(path_);
    return result;
}

} // namespace project_store
