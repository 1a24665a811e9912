// A project whose score row, in the current and the committed state, holds
// a NaN gain in every voice and an infinite tempo (changed in the file by
// sqlite3, as another program would leave it) opens with the numbers held to
// their ranges and a warning that counts them; the file keeps its rows until
// a save, which stores what the editor shows. A legacy score file of the
// same text opens the same way.
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"

#include "editor/held_numbers.h"
#include "editor/score/score_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::project {
namespace {

namespace fs = std::filesystem;

// Both the current row and the committed snapshot's.
constexpr const char* kScoreRows = "SELECT ron FROM track_def WHERE track_id = '__score__' UNION ALL "
                                   "SELECT ron FROM snapshot_track_def WHERE track_id = '__score__'";

// 16 voices' gains and the tempo at tick 0 with its point.
constexpr std::size_t kOutOfRange = 18;

void expect_held(const OpenedProject& opened) {
    for (const score::VocalCast& cast : opened.document.casts) {
        EXPECT_EQ(cast.gain, 1.0f);
    }
    EXPECT_EQ(opened.document.tempo_map, (std::vector<score::TempoPoint>{{0, 120.0}}));
    EXPECT_EQ(opened.document.tempo_bpm, 120.0);
    EXPECT_EQ(opened.warnings, std::vector<std::string>{held_numbers_notice(kOutOfRange)});
}

TEST(OutOfRangeNumbersOpen, AProjectOpensWithItsNumbersHeldAndKeepsItsRowsUntilASave) {
    test::ProjectWorld world;
    const fs::path project = world.projects() / "numbers.velmora";
    ASSERT_TRUE(save(project, test::song(1, "numbers"), 1));
    test::sql_output(project,
                     "UPDATE track_def SET ron = replace(replace(ron, 'gain: 1.0', 'gain: NaN'), "
                     "'bpm: 120.0', 'bpm: inf') WHERE track_id = '__score__'; "
                     "UPDATE snapshot_track_def SET ron = replace(replace(ron, 'gain: 1.0', 'gain: NaN'), "
                     "'bpm: 120.0', 'bpm: inf') WHERE track_id = '__score__';");
    ASSERT_EQ(test::sql_line(project, "SELECT count(*) FROM (" + std::string(kScoreRows) +
                                          ") WHERE ron LIKE '%gain: NaN%' AND ron LIKE '%bpm: inf%'"),
              "2");
    const std::string stored = test::sql_output(project, kScoreRows);

    auto opened = open(project);
    ASSERT_TRUE(opened) << opened.error().text();
    expect_held(*opened);
    EXPECT_EQ(test::sql_output(project, kScoreRows), stored) << "the file is not written before a save";

    ASSERT_TRUE(save(opened->path, opened->document, 1));
    EXPECT_EQ(test::sql_line(project, "SELECT count(*) FROM track_def WHERE track_id = '__score__' AND "
                                      "(ron LIKE '%NaN%' OR ron LIKE '%: inf%')"),
              "0");
    auto again = open(project);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_TRUE(again->warnings.empty());
    EXPECT_EQ(again->document.casts[0].gain, 1.0f);
}

TEST(OutOfRangeNumbersOpen, ALegacyScoreFileOpensWithItsNumbersHeld) {
    test::ProjectWorld world;
    std::string text = *score::to_score_text(test::song(1, "legacy"));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"gain: 1.0", "gain: NaN"},
                                   std::pair<std::string, std::string>{"bpm: 120.0", "bpm: inf"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
        }
    }
    const fs::path legacy = world.projects() / "legacy.velmora.ron";
    test_support::write_file(legacy, text);

    auto opened = open(legacy);
    ASSERT_TRUE(opened) << opened.error().text();
    expect_held(*opened);
    EXPECT_EQ(test_support::read_file(legacy), text) << "the legacy file is never changed";
}

} // namespace
} // namespace editor::project
