/*
 * Builds the plug-in folder, scores and database readings that the project tests share. A world
 * installs its language package on construction, and packages added later land in the same folder.
 * The SQL helpers stack: sql_output runs the query and records a test failure on a nonzero status,
 * sql_lines splits that text, and sql_line reduces it to one line.
 */
#include "editor/project/tests/project_world.h"

#include "editor/surface/dravito/tests/language_packages.h"

#include "editor/plugins/store/plugin_registry.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace editor::project::test {

ProjectWorld::ProjectWorld() {
    surface::dravito::test::add_language_package(folder, "lang.vi.test");
    std::filesystem::create_directories(projects());
}

void ProjectWorld::add_package(const char* name) {
    folder.add_package(std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/project/tests/data/plugins" /
                       name);
    // A registry cached for these paths would still lack the new package, so the cache is dropped
    // after the package is added, not before.
    plugins::invalidate_registry_cache(folder.paths);
}

std::filesystem::path ProjectWorld::projects() const {
    return folder.temp / "projects";
}

score::Note sung_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi,
                      const char* lyric, std::uint8_t channel) {
    score::Note note;
    note.id = score::NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = midi;
    note.lyric = lyric;
    note.channel = score::MidiChannel(channel);
    return note;
}

score::ScoreDocument song(int voices, std::string name) {
    static constexpr const char* kLyrics[] = {"ma", "ba", "to"};
    score::ScoreDocument score;
    score.name = std::move(name);
    std::uint64_t id = 1;
    for (int voice = 0; voice < voices; ++voice) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            // Notes fill 420 of every 480 ticks, which leaves gaps of 60. Voice 1's third note
            // runs from 960 to 1380 at MIDI 63 with the lyric "to".
            score.notes.push_back(sung_note(id++, k * 480, k * 480 + 420,
                                            static_cast<std::uint8_t>(60 + voice + k), kLyrics[k],
                                            static_cast<std::uint8_t>(voice)));
        }
    }
    // One past the last id used: two voices take 1 to 6, so this is 7.
    score.next_id = id;
    return score;
}

std::string sql_output(const std::filesystem::path& db, const std::string& sql) {
    const auto result = test_support::sqlite3(db, sql);
    EXPECT_EQ(result.status, 0) << sql << ": " << result.err;
    return result.out;
}

std::vector<std::string> sql_lines(const std::filesystem::path& db, const std::string& sql) {
    std::vector<std::string> lines;
    std::istringstream in(sql_output(db, sql));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string sql_line(const std::filesystem::path& db, const std::string& sql) {
    const auto lines = sql_lines(db, sql);
    // Zero or several rows give a marker such as "<0 rows>", so the caller's comparison fails with
    // the count in view.
    return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " rows>";
}

std::string sql_text(const std::filesystem::path& db, const std::string& sql) {
    std::string out = sql_output(db, sql);
    // One line feed goes, so a text stored with its own trailing line feed keeps it.
    if (out.ends_with('\n')) {
        out.pop_back();
    }
    return out;
}

} // namespace editor::project::test
