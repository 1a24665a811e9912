// Project files made hostile: a project the store made, then SQL run on it by
// the sqlite3 tool that leaves something a project never holds. Every
// trigger among them writes the row "fired" into singer_file_hash, so a
// trigger that ran shows.
#pragma once

#include "project_store/project_store.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace store_test {

struct HostileSchema {
    const char* name;
    const char* sql;     // run by the sqlite3 tool on a project the store made
    const char* refusal; // the detail of the Invalid error opening it gives
};

inline const HostileSchema kHostileSchemas[] = {
    {"trigger on metadata",
     "CREATE TRIGGER mark_open AFTER UPDATE ON metadata BEGIN "
     "INSERT INTO singer_file_hash VALUES ('fired', 0, 0, 'x'); END;",
     "trigger `mark_open` is not part of a project's schema"},
    {"trigger on another table",
     "CREATE TRIGGER on_cache AFTER INSERT ON track_cache BEGIN "
     "INSERT INTO singer_file_hash VALUES ('fired', 0, 0, 'x'); END;",
     "trigger `on_cache` is not part of a project's schema"},
    {"view standing in for track_def, endlessly recursive",
     "DROP TABLE track_def; CREATE VIEW track_def(track_id, revision, definition_hash, ron) AS "
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'voice-' || i, i, 'h', '()' "
     "FROM n;",
     "view `track_def` is not part of a project's schema"},
    {"unknown table", "CREATE TABLE extra (x INTEGER); INSERT INTO extra VALUES (5);",
     "table `extra` is not part of a project's schema"},
    {"virtual table in place of a store table",
     "DROP TABLE singer_file_hash; CREATE VIRTUAL TABLE singer_file_hash USING fts5(path, size, mtime_ns, "
     "hash);",
     "virtual table `singer_file_hash` is not part of a project's schema"},
    {"statistics table of ANALYZE", "ANALYZE;", "table `sqlite_stat1` is not part of a project's schema"},
    {"index on an expression calling a function", "CREATE INDEX cache_size ON track_cache(length(payload));",
     "index `cache_size` is not part of a project's schema"},
    {"the store's index name on an expression",
     "DROP INDEX audio_track_lookup; CREATE INDEX audio_track_lookup ON audio_track(lower(metadata_ron));",
     "index `audio_track_lookup` is not part of a project's schema"},
    {"the store's index name made partial",
     "DROP INDEX audio_track_role_track; "
     "CREATE INDEX audio_track_role_track ON audio_track(role, track_id) WHERE length(metadata_ron) > 0;",
     "index `audio_track_role_track` is not part of a project's schema"},
};

// A project made by the store at `path`, with one committed snapshot, then
// `sql` run on it by the sqlite3 tool.
inline void make_hostile_project(const std::filesystem::path& path, const char* sql) {
    {
        auto store = project_store::ProjectStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        auto staged = store->stage_snapshot(project_store::SnapshotDraft{
            .kind = project_store::SnapshotKind::Manual,
            .edit_revision = 1,
            .metadata = {{"score_name", "Hostile"}},
            .tracks = {{.track_id = "voice-1", .revision = 1, .definition_hash = "h", .ron = "()"}}});
        ASSERT_TRUE(staged.has_value()) << staged.error().message();
        ASSERT_TRUE(store->commit_snapshot(staged->id).has_value());
    }
    const auto made = test_support::sqlite3(path, sql);
    ASSERT_EQ(made.status, 0) << made.err;
}

// Whether a trigger of the hostile file wrote its row.
inline std::string fired_rows(const std::filesystem::path& path) {
    return test_support::sqlite3(path, "SELECT count(*) FROM singer_file_hash WHERE path = 'fired';").out;
}

} // namespace store_test
