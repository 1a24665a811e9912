// Small helpers of the project and reference job tests: a job's result of
// the expected kind, reference-audio rows written by the store and read back
// by the sqlite3 tool, and a table made to refuse some new rows.
#pragma once

#include "editor/project/tests/project_world.h"
#include "editor/workers/jobs/io_result.h"
#include "project_store/project_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace editor::workers::testing {

// The result as `Result`; any other kind fails the test (a failure with its
// message) and gives an empty one.
template <class Result> Result expect_result(IoResult result) {
    if (const std::string* message = failure_message(result)) {
        ADD_FAILURE() << *message;
    }
    auto* out = std::get_if<Result>(&result);
    EXPECT_NE(out, nullptr) << "result kind " << result.index();
    return out ? std::move(*out) : Result{};
}

// One short mono reference row per track, all with `metadata`.
inline void add_references(const std::filesystem::path& project, std::initializer_list<const char*> tracks,
                           const char* metadata) {
    auto store = project_store::ProjectStore::open(project).value();
    const std::vector<float> samples = {0.25f, -0.25f, 0.5f};
    for (const char* track : tracks) {
        ASSERT_TRUE(store.put_audio(track, project_store::AudioRole::Reference, 48000, 1, metadata, samples));
    }
}

// "track metadata" of every reference row, in row order.
inline std::vector<std::string> references_of(const std::filesystem::path& project) {
    return project::test::sql_lines(
        project,
        "SELECT track_id || ' ' || metadata_ron FROM audio_track WHERE role = 'reference' ORDER BY rowid");
}

// Makes every new row of `table` for which `condition` (SQL) holds fail to
// be written with the SQLite error "integer overflow", even under INSERT OR
// IGNORE: the sqlite3 tool adds a CHECK to the table's own declaration whose
// expression fails to evaluate for such rows. (The store opens no file that
// holds a trigger, so a failing write is staged this way.)
inline void fail_writes_where(const std::filesystem::path& project, const std::string& table,
                              const std::string& condition) {
    std::string clause = ", CHECK (NOT (" + condition + ") OR abs(-9223372036854775807 - 1)))";
    for (std::size_t at = clause.find('\''); at != std::string::npos; at = clause.find('\'', at + 2)) {
        clause.insert(at, 1, '\'');
    }
    ASSERT_EQ(
        project::test::sql_output(project, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                           "substr(sql, 1, length(sql) - 1) || '" +
                                               clause + "' WHERE type = 'table' AND name = '" + table + "';"),
        "");
}

} // namespace editor::workers::testing
