// Projects whose score rows (the current one and the committed snapshot's,
// changed in the file by sqlite3 as another program would leave them) hold
// one value that is no number, or none a control can show, in every number
// field of a voice and a note: the voice's gain, pan, pitch-influence amount,
// tone weight, tone attack and easing; a pitch point's position and cents;
// the vibrato's depth, rate, delay and fade-in; the tempo at tick 0 and its
// point. The editor opens each, draws its frames into a capture and exits
// cleanly, without a sanitizer's report; it logs the numbers it held, and
// the file keeps its rows. A tiny value is in every range (a tiny tempo is a
// tempo): that project opens and draws as it is, with nothing told.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace editor::ui::out_of_range_numbers_window {
namespace {

namespace fs = std::filesystem;

// Each number field with a value of its own, as the score text writes it:
// the text the value is found by in the rows. The easing is a group of four
// numbers; its third is found with the fourth.
const std::vector<std::pair<std::string, std::string>> kFields{
    {"gain: 0.75", "gain: {}"},
    {"pan: 0.25", "pan: {}"},
    {"pitch_influence_amount: 0.3125", "pitch_influence_amount: {}"},
    {"vietnamese_tone_weight: 0.4375", "vietnamese_tone_weight: {}"},
    {"attack_ms: 81.0", "attack_ms: {}"},
    {"0.58, 1.0)", "{}, 1.0)"},
    {"position: 0.375", "position: {}"},
    {"cents: 37.0", "cents: {}"},
    {"depth_cents: 21.0", "depth_cents: {}"},
    {"rate_hz: 5.25", "rate_hz: {}"},
    {"delay: 0.125", "delay: {}"},
    {"fade_in: 0.0625", "fade_in: {}"},
    {"bpm: 97.0", "bpm: {}"}, // the tempo at tick 0 and the map's point
};

constexpr const char* kScoreRows = "SELECT ron FROM track_def WHERE track_id = '__score__' UNION ALL "
                                   "SELECT ron FROM snapshot_track_def WHERE track_id = '__score__'";

// A saved project of one note whose voice and note carry the values of
// kFields.
void save_marked_project(const fs::path& project) {
    score::ScoreDocument song;
    ASSERT_TRUE(song.add_note_on_channel(480, 1440, 64, score::MidiChannel(0)));
    song.notes[0].lyric = "la";
    song.notes[0].pitch_expression.points = {{0.0f, 0.0f}, {0.375f, 37.0f}};
    song.notes[0].pitch_expression.vibrato =
        score::VibratoSettings{.depth_cents = 21.0f, .rate_hz = 5.25f, .delay = 0.125f, .fade_in = 0.0625f};
    score::VocalCast& cast = song.casts[0];
    cast.gain = 0.75f;
    cast.pan = 0.25f;
    cast.pitch_influence_amount = 0.3125f;
    cast.vietnamese_tone_weight = 0.4375f;
    cast.vietnamese_tone_shape.attack_ms = 81.0f;
    song.set_tempo_point_preserving_wall(0, 97.0);
    ASSERT_TRUE(project::save(project, song, 1));
}

// The SQL that puts `value` in place of every marked value of both rows.
std::string sql_putting(const std::string& value) {
    std::string ron = "ron";
    for (const auto& [marked, replaced] : kFields) {
        ron = fmt::format("replace({}, '{}', '{}')", ron, marked, fmt::format(fmt::runtime(replaced), value));
    }
    return fmt::format("UPDATE track_def SET ron = {0} WHERE track_id = '__score__'; "
                       "UPDATE snapshot_track_def SET ron = {0} WHERE track_id = '__score__';",
                       ron);
}

// How many numbers the editor run over `root` logged as held, or -1 when it
// logged none.
long long logged_held_numbers(const fs::path& root) {
    for (const std::vector<nlohmann::json>& entries : test_support::logged_entries(root, "velmora")) {
        for (const nlohmann::json& entry : entries) {
            const nlohmann::json& fields = entry.at("fields");
            if (fields.value("message", std::string()) == "numbers out of range") {
                return fields.value("numbers", -1LL);
            }
        }
    }
    return -1;
}

struct Case {
    const char* value; // as the score text writes it
    const char* name;
    bool held; // whether a field cannot take it: a tiny number is in every range, a tiny tempo a tempo
};

class OutOfRangeNumbersWindow : public testing::TestWithParam<Case> {};

TEST_P(OutOfRangeNumbersWindow, TheProjectOpensAndDraws) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    const std::string value = GetParam().value;
    test_support::TempDir root;
    const fs::path project = root / "numbers.velmora";
    save_marked_project(project);
    const std::string before = test_support::sqlite3(project, kScoreRows).out;
    ASSERT_EQ(test_support::sqlite3(project, sql_putting(value)).status, 0);
    const std::string stored = test_support::sqlite3(project, kScoreRows).out;
    for (const auto& [marked, replaced] : kFields) {
        ASSERT_EQ(stored.find(marked), std::string::npos) << marked << " left in the rows";
        ASSERT_NE(before.find(marked), std::string::npos) << marked << " not in the saved rows";
    }

    const fs::path png = root / "numbers.png";
    test_support::RunOptions options;
    options.extra_env = test_support::portable_env(root.path());
    options.extra_env.push_back("VELMORA_LOG=velmora::project=warn");
    const test_support::RunResult run =
        test_support::run_velmora({"--debug-capture-screen=" + png.string(), project.string()}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    const test_support::PngInfo shown = test_support::read_png(png);
    EXPECT_TRUE(shown.error.empty()) << shown.error;
    EXPECT_GT(shown.width, 0);
    if (GetParam().held) {
        EXPECT_GT(logged_held_numbers(root.path()), 0) << "the held numbers were not told";
    } else {
        EXPECT_EQ(logged_held_numbers(root.path()), -1) << "numbers in range were told as held";
    }
    EXPECT_EQ(test_support::sqlite3(project, kScoreRows).out, stored) << "the file was written before a save";
}

INSTANTIATE_TEST_SUITE_P(Values, OutOfRangeNumbersWindow,
                         testing::Values(Case{"NaN", "NaN", true}, Case{"inf", "PlusInf", true},
                                         Case{"-inf", "MinusInf", true}, Case{"1e30", "Huge", true},
                                         Case{"-1e30", "HugeNegative", true}, Case{"1e-30", "Tiny", false}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace editor::ui::out_of_range_numbers_window
