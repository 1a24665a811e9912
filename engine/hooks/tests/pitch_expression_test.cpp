/*
 * Tests a pitch expression plan from its JSON text to the F0 values it changes. A plan lists
 * entries either by score label or by authored note ID, and that form decides how the plugin
 * groups frames. The tests follow the path from parsing, through cutting a plan to a label range
 * and bending one frame at a position, to post_pitch over a phrase, which edits the F0 in place
 * and returns a frame count.
 */
#include "engine/hooks/pitch_expression.h"

#include "engine/hooks/tests/phrase_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::hooks {
namespace {

using test::PhraseFixture;

// The ratio and logarithm are taken in double, so rounding here stays far below the tolerances
// used. 400 from 200 gives 1200; an hz of 0 gives minus infinity.
float cents(float hz, float from) {
    return static_cast<float>(1200.0 * std::log2(static_cast<double>(hz) / from));
}

// Folds both outcomes into one string, so a text that parses by mistake fails the comparison as
// "(parsed)" and error() is not read on a success.
std::string parse_error(std::string_view text) {
    auto plan = PitchExpressionPlan::parse(text);
    return plan ? std::string("(parsed)") : plan.error().message();
}

// One message covers valid JSON that fits neither plan form, so the rows below differ in cause but
// not in text.
constexpr const char* kNoVariant = "invalid timing: pitch expression JSON: data did not match any variant of "
                                   "untagged enum PitchExpressionPlan";
constexpr const char* kBadNoteId =
    "invalid timing: pitch expression contains an empty or duplicate authored note ID";

TEST(PitchExpressionPlan, ParsesBothForms) {
    // The outermost JSON type picks the form, so an empty plan still knows whether it goes by
    // label or by note.
    auto empty_labels = PitchExpressionPlan::parse("[]");
    ASSERT_TRUE(empty_labels);
    EXPECT_FALSE(empty_labels->is_authored());
    EXPECT_EQ(empty_labels->size(), 0u);

    auto empty_notes = PitchExpressionPlan::parse(R"( {"notes": []} )");
    ASSERT_TRUE(empty_notes);
    EXPECT_TRUE(empty_notes->is_authored());
    EXPECT_EQ(empty_notes->size(), 0u);

    auto labels = PitchExpressionPlan::parse(R"([
        {"vibrato_depth_cents": 30},
        {"points": [{"position": 0, "cents": -20, "extra": null}, [1, 40.5]], "start_cents": 7, "unknown": [1, {}]},
        [[], 1, 2, 3, 4, 5, 6, 7, 8, 9],
        [[[0.5, 10]], -3]
    ])");
    ASSERT_TRUE(labels) << labels.error().message();
    const auto& entries = std::get<PitchExpressionPlan::Labels>(labels->entries);
    ASSERT_EQ(entries.size(), 4u);
    // Only the depth given: the other fields take their defaults.
    EXPECT_EQ(entries[0], (PitchExpressionLabel{.vibrato_depth_cents = 30.0f}));
    EXPECT_EQ(entries[0].vibrato_rate_hz, 5.5f);
    EXPECT_EQ(entries[0].vibrato_fade_in, 0.15f);
    EXPECT_EQ(entries[0].vibrato_phase_start, 0.0f);
    EXPECT_EQ(entries[0].vibrato_phase_end, 1.0f);
    EXPECT_EQ(entries[0].note_duration_seconds, 0.0f);
    EXPECT_EQ(entries[1].points, (std::vector<PitchExpressionPoint>{{0.0f, -20.0f}, {1.0f, 40.5f}}));
    EXPECT_EQ(entries[1].start_cents, 7.0f);
    // The braces fill the struct in declaration order and the nine numbers differ, so this fails
    // if the array form and the struct disagree on field order.
    EXPECT_EQ(entries[2], (PitchExpressionLabel{{}, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(entries[3].points, (std::vector<PitchExpressionPoint>{{0.5f, 10.0f}}));
    EXPECT_EQ(entries[3].start_cents, -3.0f);
    EXPECT_EQ(entries[3].vibrato_rate_hz, 5.5f); // missing trailing values

    auto authored = PitchExpressionPlan::parse(
        R"({"version": 2, "notes": [{"note_id": "n1", "end_cents": 100}, {"note_id": " ", "points": []}]})");
    ASSERT_TRUE(authored) << authored.error().message();
    const auto& notes = std::get<PitchExpressionPlan::Authored>(authored->entries);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].note_id, "n1");
    EXPECT_EQ(notes[0].expression.end_cents, 100.0f);
    EXPECT_EQ(notes[1].note_id, " "); // a blank id is an id
}

TEST(PitchExpressionPlan, ParseFailures) {
    struct Case {
        const char* text;
        std::string message;
    };
    // Three kinds of failure: a shape that fits neither form, a well-formed authored plan with an
    // empty or repeated ID, and, in the last three rows, broken JSON. The last kind carries the
    // position: in "[] x" the stray x is column 4.
    const std::vector<Case> cases = {
        {"{}", kNoVariant},
        {R"({"notes": {}})", kNoVariant},
        {R"({"notes": [{"end_cents": 1}]})", kNoVariant}, // no note_id
        {R"({"notes": [["n1"]]})", kNoVariant},           // note records are objects
        {R"({"notes": [{"note_id": 5}]})", kNoVariant},
        {R"({"notes": [], "notes": []})", kNoVariant},             // repeated key
        {R"([{"start_cents": 1, "start_cents": 2}])", kNoVariant}, // repeated field
        {R"([{"points": [{"position": 0}]}])", kNoVariant},        // point without cents
        {R"([{"points": [[0, 1, 2]]}])", kNoVariant},              // point of three numbers
        {R"([{"points": [[0]]}])", kNoVariant},
        {R"([{"start_cents": "5"}])", kNoVariant},
        {R"([{"start_cents": null}])", kNoVariant},
        {R"([[[], 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]])", kNoVariant}, // eleven values
        {R"([5])", kNoVariant},
        {R"("text")", kNoVariant},
        {R"({"notes": [{"note_id": "n1"}, {"note_id": "n1"}]})", kBadNoteId},
        {R"({"notes": [{"note_id": ""}]})", kBadNoteId},
        {"[] x", "invalid timing: pitch expression JSON: trailing characters at line 1 column 4"},
        {"[", "invalid timing: pitch expression JSON: EOF while parsing a list at line 1 column 1"},
        {"", "invalid timing: pitch expression JSON: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.message) << c.text;
    }
}

TEST(PitchExpressionPlan, ForLabelRange) {
    auto labels =
        PitchExpressionPlan::parse(R"([{"start_cents": 0}, {"start_cents": 1}, {"start_cents": 2}, {}])");
    ASSERT_TRUE(labels);
    // The range is zero-based and half open, so 1 to 3 keeps entries 1 and 2. Here start_cents
    // repeats the original index to show which survived.
    auto cut = labels->for_label_range(1, 3);
    ASSERT_TRUE(cut);
    const auto& entries = std::get<PitchExpressionPlan::Labels>(cut->entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].start_cents, 1.0f);
    EXPECT_EQ(entries[1].start_cents, 2.0f);
    // An empty range at the very end is valid, as 4 equals the entry count. An end past the
    // entries or before the start fails.
    EXPECT_EQ(labels->for_label_range(4, 4)->size(), 0u);
    EXPECT_FALSE(labels->for_label_range(3, 5));
    EXPECT_FALSE(labels->for_label_range(3, 2));

    auto authored = PitchExpressionPlan::parse(R"({"notes": [{"note_id": "n1"}]})");
    ASSERT_TRUE(authored);
    // Authored entries are found by note ID, so label indexes do not apply and the plan comes back
    // whole, even for a range beyond its one entry.
    EXPECT_EQ(authored->for_label_range(3, 5), *authored);
}

TEST(ApplyPitchExpressionFrame, Offsets) {
    // Offsets are linear between points: 0.5 is halfway from 0.2 to 0.8, giving 100 + 0.5 * 200 =
    // 200 cents. Outside them the nearest point holds.
    const PitchExpressionLabel points{.points = {{0.2f, 100.0f}, {0.8f, 300.0f}}};
    const PitchExpressionLabel ramp{.start_cents = -100.0f, .end_cents = 100.0f};
    // No distance separates these two points, so interpolating between them would divide by zero;
    // the later value is expected instead.
    const PitchExpressionLabel tie{.points = {{0.5f, 10.0f}, {0.5f, 20.0f}}};
    struct Case {
        const char* name;
        // The last row binds this reference to a temporary; brace initialization of the aggregate
        // keeps that temporary alive as long as the array.
        const PitchExpressionLabel& expression;
        float position;
        float expected_cents;
    };
    const Case cases[] = {
        {"between points", points, 0.5f, 200.0f},
        {"before the first point", points, 0.1f, 100.0f},
        {"after the last point", points, 0.9f, 300.0f},
        {"position clamped", points, -3.0f, 100.0f},
        {"ramp start", ramp, 0.0f, -100.0f},
        {"ramp middle", ramp, 0.25f, -50.0f},
        {"ramp past the end", ramp, 1.5f, 100.0f},
        {"two points at one position: the later one", tie, 0.5f, 20.0f},
        {"no expression", PitchExpressionLabel{}, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float f0 = 200.0f;
        // True means a voiced frame was handled, not that it moved: the row without an expression
        // returns true as well.
        EXPECT_TRUE(apply_pitch_expression_frame(c.expression, f0, c.position));
        EXPECT_NEAR(cents(f0, 200.0f), c.expected_cents, 1e-3);
    }
}

TEST(ApplyPitchExpressionFrame, VoicingAndLimits) {
    const PitchExpressionLabel up{.start_cents = 1200.0f, .end_cents = 1200.0f};
    const PitchExpressionLabel down{.start_cents = -2400.0f, .end_cents = -2400.0f};
    // 39.9 is positive and finite but still counts as unvoiced, and infinity is refused like NaN.
    // A refused frame keeps its value.
    for (const float unvoiced : {0.0f, 39.9f, NAN, INFINITY}) {
        float f0 = unvoiced;
        EXPECT_FALSE(apply_pitch_expression_frame(up, f0, 0.5f));
        // NaN is unequal to itself, so an untouched NaN needs isnan.
        EXPECT_TRUE(std::isnan(unvoiced) ? std::isnan(f0) : f0 == unvoiced);
    }
    // An octave above 1500 would be 3000 Hz; the result is held at 2000.
    float high = 1500.0f;
    EXPECT_TRUE(apply_pitch_expression_frame(up, high, 0.5f));
    EXPECT_EQ(high, 2000.0f);
    float low = 100.0f;
    // Two octaves down divides by four. The resulting 25 Hz would itself count as unvoiced if
    // passed in again.
    EXPECT_TRUE(apply_pitch_expression_frame(down, low, 0.5f));
    EXPECT_NEAR(low, 25.0f, 1e-4); // no lower limit
}

TEST(ApplyPitchExpressionFrame, Vibrato) {
    // Phases 0.5 to 1 place this label in the second half of a two-second note, so vibrato time
    // continues from the first half instead of restarting.
    PitchExpressionLabel e{.vibrato_depth_cents = 50.0f,
                           .vibrato_rate_hz = 5.0f,
                           .vibrato_delay = 0.1f,
                           .vibrato_fade_in = 0.2f,
                           .vibrato_phase_start = 0.5f,
                           .vibrato_phase_end = 1.0f,
                           .note_duration_seconds = 2.0f};
    // t = 2 * (0.5 + x * 0.5); weight (t - 0.1) / 0.2 clamped.
    for (const float x : {0.0f, 0.3f, 1.0f, 1.2f}) {
        // x = 0.3 gives t = 2 * 0.65 = 1.3 seconds. As t starts at 1, past delay and fade-in, the
        // weight is 1 here; the second label covers a partial weight.
        const double t = 2.0 * (0.5 + x * 0.5);
        const double w = std::clamp((t - 0.1) / 0.2, 0.0, 1.0);
        const double expected = std::sin(5.0 * 6.2831855 * t) * 50.0 * w;
        float f0 = 200.0f;
        EXPECT_TRUE(apply_pitch_expression_frame(e, f0, x));
        EXPECT_NEAR(cents(f0, 200.0f), expected, 2e-2) << x;
    }
    // Fade-in ramps: t = 1.0 * (0 + 0.05) = 0.05 with delay 0 and fade 0.1: half depth.
    e = {.vibrato_depth_cents = 40.0f,
         .vibrato_rate_hz = 5.0f,
         .vibrato_fade_in = 0.1f,
         .note_duration_seconds = 1.0f};
    float f0 = 200.0f;
    apply_pitch_expression_frame(e, f0, 0.05f);
    // 0.05 seconds is a quarter cycle at 5 Hz, where the sine is 1, so about 40 * 0.5 = 20 cents
    // are expected.
    EXPECT_NEAR(cents(f0, 200.0f), std::sin(5.0 * 6.2831855 * 0.05) * 40.0 * 0.5, 2e-2);
    // No vibrato without a note duration or with a depth within epsilon.
    for (const auto& quiet :
         {PitchExpressionLabel{.vibrato_depth_cents = 40.0f},
          PitchExpressionLabel{.vibrato_depth_cents = 1e-8f, .note_duration_seconds = 1.0f}}) {
        float value = 200.0f;
        apply_pitch_expression_frame(quiet, value, 0.3f);
        EXPECT_EQ(value, 200.0f);
    }
}

TEST(PitchExpressionPlugin, Description) {
    auto authored = PitchExpressionPlan::parse(R"({"notes": [{"note_id": "a"}, {"note_id": "b"}]})");
    auto labels = PitchExpressionPlan::parse("[{}, {}, {}]");
    ASSERT_TRUE(authored && labels);
    const PitchExpressionPlugin by_note(*authored);
    const PitchExpressionPlugin by_label(*labels);
    EXPECT_EQ(by_note.id(), "pitch-expression");
    EXPECT_EQ(by_note.order(), 40);
    // The number counts plan entries whether or not they bend anything: three empty labels still
    // give 3.
    EXPECT_EQ(by_note.configuration(), "authored-notes=2");
    EXPECT_EQ(by_label.configuration(), "legacy-labels=3");
    EXPECT_EQ(plugin_protocol::cache_config_json(by_note.cache_config()), R"({"plan":"authored:2"})");
    EXPECT_EQ(plugin_protocol::cache_config_json(by_label.cache_config()), R"({"plan":"legacy:3"})");
}

TEST(PitchExpressionPlugin, AuthoredRunsByNote) {
    auto plan = PitchExpressionPlan::parse(
        R"({"notes": [{"note_id": "n1", "start_cents": 0, "end_cents": 120}, {"note_id": "n3", "start_cents": 60}]})");
    ASSERT_TRUE(plan);
    const PitchExpressionPlugin plugin(*plan);

    PhraseFixture phrase;
    phrase.add_label(8, 200.0f);
    using Id = std::optional<std::string>;
    // n1 for three frames, a frame without a note, n2 (not in the plan), n3
    // for one frame, then n1 again (a new run) with an unvoiced frame.
    phrase.frame_notes = std::vector<Id>{"n1", "n1", "n1", std::nullopt, "n2", "n3", "n1", "n1"};
    std::vector<float> f0 = {200.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f, 0.0f, 200.0f};
    auto applied = plugin.post_pitch(phrase.inputs(), f0);
    ASSERT_TRUE(applied) << applied.error().message();
    // Frames 0, 1, 2, 5 and 7 count. Frame 0 is included although its offset is 0 cents; frame 6
    // is unvoiced and left out.
    EXPECT_EQ(*applied, 5u);
    // Position is index / (length - 1) within a run, so n1 reaches 0, 0.5 and 1 of its 120 cents.
    // The single n3 frame sits at position 0. In the second n1 run the unvoiced frame still holds
    // position 0, which puts frame 7 at 1.
    const float expected[] = {0.0f, 60.0f, 120.0f, 0.0f, 0.0f, 60.0f, 0.0f, 120.0f};
    for (std::size_t i = 0; i < f0.size(); ++i) {
        if (i == 6) {
            EXPECT_EQ(f0[i], 0.0f);
            continue;
        }
        EXPECT_NEAR(cents(f0[i], 200.0f), expected[i], 1e-3) << i;
    }
}

TEST(PitchExpressionPlugin, AuthoredNeedsNoteFrames) {
    auto plan = PitchExpressionPlan::parse(R"({"notes": []})");
    ASSERT_TRUE(plan);
    const PitchExpressionPlugin plugin(*plan);
    PhraseFixture phrase;
    phrase.add_label(2, 200.0f);
    std::vector<float> f0(2, 200.0f);
    // The plan has nothing to apply, yet missing note frames are still an error.
    auto missing = plugin.post_pitch(phrase.inputs(), f0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "invalid timing: authored pitch expression requires structured note-frame metadata");
    phrase.frame_notes = std::vector<std::optional<std::string>>(3);
    auto mismatched = plugin.post_pitch(phrase.inputs(), f0);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().message(),
              "invalid timing: authored pitch expression note frames do not match F0 geometry");
}

TEST(PitchExpressionPlugin, LabelPlanPositionsWithinEachLabel) {
    auto plan =
        PitchExpressionPlan::parse(R"([{"start_cents": 0, "end_cents": 90}, {"start_cents": 30}, {}])");
    ASSERT_TRUE(plan);
    const PitchExpressionPlugin plugin(*plan);
    PhraseFixture phrase;
    phrase.add_label(4, 200.0f);
    phrase.add_label(1, 200.0f);
    phrase.add_label(1, 200.0f);
    phrase.alignment.insert(phrase.alignment.begin() + 2, 0); // a frame of no label
    phrase.alignment.push_back(9);                            // names no label
    // The alignment now reads 1 1 0 1 1 2 3 9, one entry for each F0 value.
    std::vector<float> f0(8, 200.0f);
    auto applied = plugin.post_pitch(phrase.inputs(), f0);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, 6u);
    // The gap does not advance the position: label 1's four frames sit at 0, 1/3, 2/3 and 1,
    // giving 0, 30, 60 and 90 cents.
    const float expected[] = {0.0f, 30.0f, 0.0f, 60.0f, 90.0f, 30.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < f0.size(); ++i) {
        EXPECT_NEAR(cents(f0[i], 200.0f), expected[i], 1e-3) << i;
    }

    // The new label brings its own frame and F0 value, so the plan's entry count is the one size
    // out of step.
    phrase.add_label(1, 200.0f);
    f0.push_back(200.0f);
    auto wrong_size = plugin.post_pitch(phrase.inputs(), f0);
    ASSERT_FALSE(wrong_size);
    EXPECT_EQ(wrong_size.error().message(), "invalid timing: pitch expression has 3 labels; expected 4");
}

TEST(PitchExpressionPlugin, LongerAlignmentNeverWritesPastTheF0) {
    auto plan = PitchExpressionPlan::parse(R"([{"start_cents": 0, "end_cents": 120}])");
    ASSERT_TRUE(plan);
    PhraseFixture phrase;
    phrase.add_label(4, 200.0f);
    // Four alignment entries but only two F0 values, inside a larger buffer
    // whose tail must stay untouched. The tail is voiced: unvoiced frames are
    // never written, so only voiced ones show a write past the end.
    std::vector<float> buffer = {200.0f, 200.0f, 200.0f, 200.0f};
    // The alignment names four frames but the span holds two, so the returned count covers written
    // frames, not aligned ones.
    auto applied =
        PitchExpressionPlugin(*plan).post_pitch(phrase.inputs(), std::span<float>(buffer).first(2));
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, 2u);
    // Positions still count the label's four frames: 0 and 1/3.
    EXPECT_NEAR(cents(buffer[0], 200.0f), 0.0f, 1e-3);
    // 120 / 3 = 40 cents. Taking the label's length from the F0 instead would put this frame at
    // position 1 and give 120.
    EXPECT_NEAR(cents(buffer[1], 200.0f), 40.0f, 1e-3);
    EXPECT_EQ(buffer[2], 200.0f);
    EXPECT_EQ(buffer[3], 200.0f);
}

} // namespace
} // namespace engine::hooks
