// A data directory for the project layer's tests: AppPaths::discover() points
// at it (VELMORA_PORTABLE_DIR) while the object lives, its plugins folder
// holds the project's test language package "lang.vi.test", and scores for it
// are made with a few lines.
#pragma once

#include "editor/plugins/store/tests/package_fixtures.h"
#include "editor/score/score_document.h"

#include "test_support/scoped_env.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::project::test {

struct ProjectWorld {
    plugins::test::PluginsFolder folder;
    test_support::ScopedEnv portable{"VELMORA_PORTABLE_DIR", folder.paths.data_dir.string()};

    ProjectWorld();
    // Installs one of the packages of editor/project/tests/data/plugins.
    void add_package(const char* name);
    const std::filesystem::path& data_dir() const { return folder.paths.data_dir; }
    // A folder under the data directory for project files.
    std::filesystem::path projects() const;
};

// A note on `channel` with a lyric of the test lexicon.
score::Note sung_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi,
                      const char* lyric, std::uint8_t channel = 0);

// A score named `name` with three notes on each of `voices` channels (0, 1, ...).
score::ScoreDocument song(int voices, std::string name = "song");

// The sqlite3 tool's reading of a project file: its whole output, its lines,
// the one line a query must give, and one text column exactly as stored
// (without the line feed the tool adds).
std::string sql_output(const std::filesystem::path& db, const std::string& sql);
std::vector<std::string> sql_lines(const std::filesystem::path& db, const std::string& sql);
std::string sql_line(const std::filesystem::path& db, const std::string& sql);
std::string sql_text(const std::filesystem::path& db, const std::string& sql);

} // namespace editor::project::test
