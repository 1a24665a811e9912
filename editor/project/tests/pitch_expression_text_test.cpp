// The pitch-expression text: its exact form for the plain case, the notes
// that get no entry, and a tempo-mapped voice checked member by member by a
// numpy float32 oracle.
#include "editor/project/pitch_expression_text.h"
#include "editor/project/tests/project_world.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace editor::project {
namespace {

// Pitch and lyric are the same for every note built here, so the tests vary only the id, the span,
// the points and the vibrato.
score::Note expressive(std::uint64_t id, std::uint32_t start, std::uint32_t end,
                       std::vector<score::PitchPoint> points, std::optional<score::VibratoSettings> vibrato) {
    score::Note note = test::sung_note(id, start, end, 60, "ma");
    note.pitch_expression.points = std::move(points);
    note.pitch_expression.vibrato = vibrato;
    return note;
}

TEST(PitchExpressionText, PointsWithoutVibratoTakeTheDefaults) {
    score::ScoreDocument voice;
    voice.notes = {expressive(1, 0, 960, {{0.0f, 0.0f}, {1.0f, 100.0f}}, std::nullopt)};
    // The whole string is compared, so member order, the lack of spaces and the number format are
    // fixed too. Without vibrato the depth is 0, yet the rate 5.5 and the fade-in 0.15 are still
    // written; 960 ticks at the default ppq and tempo make the 1.0 s.
    EXPECT_EQ(
        pitch_expression_text(voice),
        R"({"notes":[{"note_id":"n1","points":[{"position":0.0,"cents":0.0},{"position":1.0,"cents":100.0}],)"
        R"("start_cents":0.0,"end_cents":100.0,"vibrato_depth_cents":0.0,"vibrato_rate_hz":5.5,)"
        R"("vibrato_delay":0.0,"vibrato_fade_in":0.15,"vibrato_phase_start":0.0,"vibrato_phase_end":1.0,)"
        R"("note_duration_seconds":1.0}]})");
}

TEST(PitchExpressionText, NoEntryNoText) {
    score::ScoreDocument voice;
    EXPECT_EQ(pitch_expression_text(voice), std::nullopt);
    // A note without points needs a vibrato depth above float epsilon in size to get an entry.
    // Note 4 sits exactly on epsilon and is left out, so the bound itself does not count.
    voice.notes = {
        expressive(1, 0, 480, {}, std::nullopt),
        expressive(2, 480, 960, {}, score::VibratoSettings{0.0f, 5.0f, 0.0f, 0.0f}),
        expressive(3, 960, 1440, {}, score::VibratoSettings{1e-8f, 5.0f, 0.0f, 0.0f}),
        expressive(4, 960, 1440, {},
                   score::VibratoSettings{std::numeric_limits<float>::epsilon(), 5.0f, 0, 0}),
    };
    // With no entry to write the result is nullopt, not a text with an empty list.
    EXPECT_EQ(pitch_expression_text(voice), std::nullopt);
    // The depth is judged by its size, so -30 counts as vibrato. The rate of 0.02 is raised to
    // 0.1.
    voice.notes.push_back(expressive(5, 1440, 1920, {}, score::VibratoSettings{-30.0f, 0.02f, 0.0f, 0.0f}));
    const auto text = pitch_expression_text(voice);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("note_id":"n5")"), std::string::npos);
    EXPECT_NE(text->find(R"("vibrato_rate_hz":0.1,)"), std::string::npos) << *text;
    EXPECT_EQ(text->find(R"("note_id":"n4")"), std::string::npos);
}

// JSON has no NaN or infinity, and nlohmann would dump them as null, so they travel as strings.
// Finite floats widen to double without loss, so the oracle can get the same float32 back.
nlohmann::json float_json(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return static_cast<double>(value);
}

TEST(PitchExpressionText, MembersMatchAFloat32Oracle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<score::ScoreDocument> voices;
    score::ScoreDocument voice;
    voice.ppq = 480;
    voice.tempo_map = {{0, 120.0}, {960, 90.0}, {1920, 150.0}, {3001, 47.5}};
    // Note 2 runs across the tempo change at tick 960, note 4 has its points out of order and a
    // negative depth, note 5 ends before it starts, note 6 carries NaN in cents and rate and a
    // negative delay, and note 7 mixes 1e-7 with 123456.79 to strain the number format.
    voice.notes = {
        expressive(1, 0, 960, {{0.0f, 0.0f}, {1.0f, 100.0f}}, std::nullopt),
        expressive(2, 700, 1300, {}, score::VibratoSettings{30.0f, 0.02f, 0.3f, 0.5f}),
        expressive(3, 1300, 1500, {}, score::VibratoSettings{0.0f, 4.0f, 0.2f, 0.2f}),
        expressive(4, 1500, 2900, {{0.75f, 33.3f}, {0.25f, -20.5f}},
                   score::VibratoSettings{-12.345f, 6.1f, 1.7f, 0.0f}),
        expressive(5, 3000, 2000, {{0.5f, 7.0f}}, score::VibratoSettings{3.0f, 5.0f, 0.5f, 0.5f}),
        expressive(6, 2900, 4321, {{0.5f, nan}}, score::VibratoSettings{1e-3f, nan, -2.0f, 0.7f}),
        expressive(7, 4321, 9999, {{0.1f, 1e-7f}, {0.9f, 123456.79f}},
                   score::VibratoSettings{0.333f, 7.77f, 0.123f, 0.0005f}),
    };
    voices.push_back(voice);
    // push_back stored a copy, so the same notes can be timed again under another ppq and a single
    // tempo.
    voice.ppq = 96;
    voice.tempo_map = {{0, 61.0}};
    voices.push_back(voice);
    // Only note 1 is left; it has no vibrato, so without its points nothing is written.
    voice.notes.resize(1);
    voice.notes[0].pitch_expression.points.clear();
    voices.push_back(voice); // no entry at all

    nlohmann::json cases = nlohmann::json::array();
    for (const score::ScoreDocument& v : voices) {
        nlohmann::json c{
            {"ppq", v.ppq}, {"tempo", nlohmann::json::array()}, {"notes", nlohmann::json::array()}};
        for (const score::TempoPoint& point : v.tempo_map) {
            c["tempo"].push_back({point.tick, point.bpm});
        }
        for (const score::Note& note : v.notes) {
            nlohmann::json n{{"id", note.id.value}, {"start", note.start_tick}, {"end", note.end_tick}};
            n["points"] = nlohmann::json::array();
            for (const score::PitchPoint& point : note.pitch_expression.points) {
                // Points are passed in stored order, so note 4 reaches the oracle unsorted, just
                // as the code under test gets it.
                n["points"].push_back({float_json(point.position), float_json(point.cents)});
            }
            if (const auto& vib = note.pitch_expression.vibrato) {
                n["vibrato"] = {float_json(vib->depth_cents), float_json(vib->rate_hz),
                                float_json(vib->delay), float_json(vib->fade_in)};
            } else {
                // null keeps a note without vibrato apart from one whose settings are zero.
                n["vibrato"] = nullptr;
            }
            c["notes"].push_back(n);
        }
        const auto text = pitch_expression_text(v);
        // The text is embedded as a JSON string, so the oracle receives it character for
        // character; null stands for no text.
        c["text"] = text ? nlohmann::json(*text) : nlohmann::json(nullptr);
        cases.push_back(c);
    }
    test_support::TempDir temp("pitch-expression-oracle");
    const auto input = temp / "cases.json";
    test_support::write_file(input, cases.dump());
    const auto oracle =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/project/tests/pitch_expression_oracle.py";
    const auto result = test_support::run({test_support::kPython3, oracle.string(), input.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // The 3 is the number of voices pushed above, the one without a text included.
    EXPECT_EQ(result.out, "ok 3\n");
}

} // namespace
} // namespace editor::project
