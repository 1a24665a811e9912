/*
 * Holds the SQL batch that creates the project tables and indexes, and checks what a database
 * contains against the names used there. require_store_schema walks the schema table entry by
 * entry and stops at the first one it cannot place; for the two named indexes it also asks
 * plain_index how they are built. An empty database has no entries and passes, so the same check
 * suits a new file and an old one. The name lists and the batch must change together, or files
 * made by the batch would be refused.
 */
#include "project_store/schema.h"

#include "project_store/bound_statement.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace project_store {

namespace {

// Names are matched byte for byte, so each must be spelled as in the batch: a table called
// `Metadata` would not match `metadata`.
constexpr std::array<std::string_view, 9> kTables = {
    "metadata",         "track_def",         "track_cache",        "audio_track",  "singer_file_hash",
    "project_snapshot", "snapshot_metadata", "snapshot_track_def", "project_head",
};
constexpr std::array<std::string_view, 2> kAudioIndexes = {"audio_track_lookup", "audio_track_role_track"};

bool one_of(std::span<const std::string_view> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// One of the store's two indexes as the batch makes it: plain columns, no
// WHERE clause. An expression or a partial index would run its SQL on every
// write to the table.
std::expected<bool, StoreError> plain_index(sqlite::Connection& connection, std::string_view name) {
    auto row = query_row(connection,
                         "SELECT EXISTS (SELECT 1 FROM pragma_index_list('audio_track') "
                         "WHERE name = ?1 AND partial = 0) "
                         "AND NOT EXISTS (SELECT 1 FROM pragma_index_xinfo(?1) WHERE cid = -2)",
                         name);
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
        return sql_failure(sqlite::no_rows_error());
    }
    auto plain = (*row)->column_i64(0);
    if (!plain) {
        return sql_failure(std::move(plain.error()));
    }
    return *plain != 0;
}

} // namespace

// Where foreign keys are enforced, deleting a snapshot removes its metadata and track rows and
// sets parent_id to NULL in its children, while a snapshot that project_head points to cannot be
// deleted. The CHECK on singleton holds project_head to one row. The batch does not insert that
// row; the snapshot methods report an error when it is missing.
const std::string_view kSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS metadata (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS track_def (
    track_id TEXT PRIMARY KEY,
    revision INTEGER NOT NULL,
    definition_hash TEXT NOT NULL,
    ron TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS track_cache (
    track_id TEXT NOT NULL,
    stage TEXT NOT NULL,
    cache_key TEXT NOT NULL,
    artifact_id TEXT PRIMARY KEY,
    origin TEXT NOT NULL,
    pinned INTEGER NOT NULL CHECK(pinned IN (0, 1)),
    codec TEXT NOT NULL,
    provenance_ron TEXT NOT NULL,
    payload BLOB NOT NULL,
    UNIQUE(track_id, stage, cache_key)
);
CREATE TABLE IF NOT EXISTS audio_track (
    audio_id TEXT PRIMARY KEY,
    track_id TEXT NOT NULL,
    role TEXT NOT NULL,
    sample_rate INTEGER NOT NULL,
    channels INTEGER NOT NULL,
    frames INTEGER NOT NULL,
    metadata_ron TEXT NOT NULL,
    flac BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS audio_track_lookup ON audio_track(track_id, role, metadata_ron);
CREATE INDEX IF NOT EXISTS audio_track_role_track ON audio_track(role, track_id);
CREATE TABLE IF NOT EXISTS singer_file_hash (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS project_snapshot (
    snapshot_id INTEGER PRIMARY KEY,
    parent_id INTEGER REFERENCES project_snapshot(snapshot_id) ON DELETE SET NULL,
    kind TEXT NOT NULL CHECK(kind IN ('autosave', 'manual')),
    edit_revision INTEGER NOT NULL,
    content_hash TEXT NOT NULL,
    complete INTEGER NOT NULL CHECK(complete IN (0, 1)),
    created_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS snapshot_metadata (
    snapshot_id INTEGER NOT NULL REFERENCES project_snapshot(snapshot_id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY(snapshot_id, key)
);
CREATE TABLE IF NOT EXISTS snapshot_track_def (
    snapshot_id INTEGER NOT NULL REFERENCES project_snapshot(snapshot_id) ON DELETE CASCADE,
    track_id TEXT NOT NULL,
    revision INTEGER NOT NULL,
    definition_hash TEXT NOT NULL,
    ron TEXT NOT NULL,
    PRIMARY KEY(snapshot_id, track_id)
);
CREATE TABLE IF NOT EXISTS project_head (
    singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
    committed_snapshot_id INTEGER REFERENCES project_snapshot(snapshot_id),
    autosave_snapshot_id INTEGER REFERENCES project_snapshot(snapshot_id)
);
)sql";

// For a name or type outside the schema the result is an Invalid error; a failure to read the
// schema itself comes back as an Sql error, so a caller can tell the two apart.
std::expected<void, StoreError> require_store_schema(sqlite::Connection& connection) {
    // Every entry, whatever its type; the table is read before anything else
    // runs on the file.
    auto statement = bound_statement(connection, "SELECT type, name, tbl_name, sql IS NULL, "
                                                 "coalesce(sql LIKE 'CREATE VIRTUAL TABLE %', 0) "
                                                 "FROM main.sqlite_schema");
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    sqlite::Statement& st = *statement;
    while (true) {
        // This statement stays in the middle of its scan while plain_index runs a query of its own
        // on the same connection, so it must not be reset inside the loop.
        auto row = st.step();
        if (!row) {
            return sql_failure(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
        auto type = st.column_text(0);
        auto name = st.column_text(1);
        auto table = st.column_text(2);
        auto no_sql = st.column_i64(3);
        auto is_virtual = st.column_i64(4);
        // Each element is null for a column that was read and points at the error of one that was
        // not. The first failure in column order is returned, before any of the values is used
        // below.
        for (const sqlite::SqlError* error :
             {type ? nullptr : &type.error(), name ? nullptr : &name.error(),
              table ? nullptr : &table.error(), no_sql ? nullptr : &no_sql.error(),
              is_virtual ? nullptr : &is_virtual.error()}) {
            if (error != nullptr) {
                return sql_failure(*error);
            }
        }

        // The word used in the message. It stays the stored type, such as `trigger` or `view`,
        // except that a virtual table, which SQLite also stores as type `table`, is named as such.
        std::string kind = *type;
        bool known = false;
        if (*type == "table") {
            // The name alone is not enough: a virtual table called `metadata` is refused too,
            // since its reads and writes would run a module's code.
            known = *is_virtual == 0 && one_of(kTables, *name);
            kind = *is_virtual != 0 ? "virtual table" : "table";
        } else if (*type == "index" && *no_sql != 0) {
            // The index SQLite makes itself for a PRIMARY KEY or UNIQUE
            // constraint of one of the tables.
            known = name->starts_with("sqlite_autoindex_") && one_of(kTables, *table);
        } else if (*type == "index" && *table == "audio_track" && one_of(kAudioIndexes, *name)) {
            auto plain = plain_index(connection, *name);
            if (!plain) {
                return std::unexpected(std::move(plain.error()));
            }
            // An index with the right name but a WHERE clause or an expression ends up unknown
            // here and is refused like a foreign one.
            known = *plain;
        }
        if (!known) {
            return std::unexpected(
                StoreError::invalid(fmt::format("{} `{}` is not part of a project's schema", kind, *name)));
        }
    }
}

} // namespace project_store
