// Every number of a score from outside is held to its range: a NaN or an
// infinity takes its field's default, a finite number out of range (a huge
// value, a negative one where none can be) the nearer end; numbers in range
// stay, and each change is counted. Read from score text, NaN and the
// infinities reach the document as written and leave it held.
#include "editor/score/loaded_numbers.h"

#include "editor/score/score_load.h"
#include "editor/score/score_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace editor::score {
namespace {

// NaN compares unequal even to itself, so it serves only as an input here; the expected documents
// hold the fallback instead.
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A score of one voice with a policy and one note with a curve and a
// vibrato: every field the table below names exists.
ScoreDocument score_with_every_number() {
    // The tests below index voices up to casts[4] without adding them, so a new document has to
    // come with at least five.
    ScoreDocument score;
    EXPECT_TRUE(score.add_note_on_channel(0, 480, 60, MidiChannel(0)));
    // Two points are needed because the table reaches for points[1], both here and in the policy
    // contour below.
    score.notes[0].pitch_expression.points = {{0.0f, 0.0f}, {1.0f, 50.0f}};
    score.notes[0].pitch_expression.vibrato =
        VibratoSettings{.depth_cents = 20.0f, .rate_hz = 5.5f, .delay = 0.1f, .fade_in = 0.15f};
    // The policy is optional, and the helper further down dereferences it without a check, so it
    // has to be set here.
    score.casts[0].pitch_influence_policy = language_protocol::PitchInfluencePolicy{
        .id = "policy",
        .version = "1",
        .label = "Policy",
        .recommendedAmount = 0.5f,
        .compression = 0.5f,
        .envelope = {.attackMs = 80.0f, .releaseMs = 120.0f, .plateauMs = 80.0f, .easing = {0, 0, 0.58f, 1}},
        .contours = {{.tone = 1, .points = {{0.0f, 0.0f}, {1.0f, 0.5f}}}},
    };
    return score;
}

// One row of the range table: how to reach a number in a document, the two ends it may take, both
// included, and its replacement when it is NaN or infinite.
struct NumberField {
    const char* name;
    // Returns a reference into the document passed in, so that one accessor serves for both
    // writing and reading. The reference lasts only as long as that document and the list that
    // holds the number.
    std::function<float&(ScoreDocument&)> at;
    float low;
    float high;
    float fallback; // what a number that is not finite becomes
};

// Needs at least one voice; indexing an empty list would be undefined.
VocalCast& first_voice(ScoreDocument& score) {
    return score.casts[0];
}
// Needs a note, which the builder above adds.
PitchExpression& first_expression(ScoreDocument& score) {
    return score.notes[0].pitch_expression;
}
// Needs a first voice whose policy is set, because dereferencing an empty optional is undefined.
language_protocol::PitchInfluencePolicy& first_policy(ScoreDocument& score) {
    return *score.casts[0].pitch_influence_policy;
}

// The numbers in each row are the low end, the high end and the fallback. Every lambda spells out
// its float& result, because without it the lambda would return a copy and the tests would not
// change the document. Similar fields can differ in their fallback: tone compression returns to
// 1.0 but policy compression to 0.0, and tone attack to 80 but policy attack to 0. A new row also
// needs its field to exist in the document built above.
const std::vector<NumberField> kNumberFields{
    {"gain", [](ScoreDocument& s) -> float& { return first_voice(s).gain; }, 0.0f, 2.0f, 1.0f},
    {"pan", [](ScoreDocument& s) -> float& { return first_voice(s).pan; }, -1.0f, 1.0f, 0.0f},
    {"pitch_influence_amount",
     [](ScoreDocument& s) -> float& { return first_voice(s).pitch_influence_amount; }, 0.0f, 1.0f, 0.0f},
    {"vietnamese_tone_weight",
     [](ScoreDocument& s) -> float& { return first_voice(s).vietnamese_tone_weight; }, 0.0f, 1.0f, 0.0f},
    {"tone compression",
     [](ScoreDocument& s) -> float& { return first_voice(s).vietnamese_tone_shape.compression; }, 0.0f, 1.0f,
     1.0f},
    {"tone attack_ms",
     [](ScoreDocument& s) -> float& { return first_voice(s).vietnamese_tone_shape.attack_ms; }, 0.0f, 2000.0f,
     80.0f},
    {"tone release_ms",
     [](ScoreDocument& s) -> float& { return first_voice(s).vietnamese_tone_shape.release_ms; }, 0.0f,
     2000.0f, 120.0f},
    {"tone plateau_ms",
     [](ScoreDocument& s) -> float& { return first_voice(s).vietnamese_tone_shape.plateau_ms; }, 0.0f,
     2000.0f, 80.0f},
    {"tone easing x2",
     [](ScoreDocument& s) -> float& { return first_voice(s).vietnamese_tone_shape.easing[2]; }, 0.0f, 1.0f,
     0.58f},
    {"policy recommendedAmount", [](ScoreDocument& s) -> float& { return first_policy(s).recommendedAmount; },
     0.0f, 1.0f, 0.0f},
    {"policy compression", [](ScoreDocument& s) -> float& { return first_policy(s).compression; }, 0.0f, 1.0f,
     0.0f},
    {"policy attackMs", [](ScoreDocument& s) -> float& { return first_policy(s).envelope.attackMs; }, 0.0f,
     2000.0f, 0.0f},
    {"policy easing y2", [](ScoreDocument& s) -> float& { return first_policy(s).envelope.easing[3]; }, 0.0f,
     1.0f, 0.0f},
    {"policy point position",
     [](ScoreDocument& s) -> float& { return first_policy(s).contours[0].points[1].position; }, 0.0f, 1.0f,
     0.0f},
    {"policy point value",
     [](ScoreDocument& s) -> float& { return first_policy(s).contours[0].points[1].value; }, -1.0f, 1.0f,
     0.0f},
    {"pitch point position",
     [](ScoreDocument& s) -> float& { return first_expression(s).points[1].position; }, 0.0f, 1.0f, 0.0f},
    {"pitch point cents", [](ScoreDocument& s) -> float& { return first_expression(s).points[1].cents; },
     -12800.0f, 12800.0f, 0.0f},
    {"vibrato depth_cents",
     [](ScoreDocument& s) -> float& { return first_expression(s).vibrato->depth_cents; }, -12800.0f, 12800.0f,
     0.0f},
    {"vibrato rate_hz", [](ScoreDocument& s) -> float& { return first_expression(s).vibrato->rate_hz; }, 0.0f,
     100.0f, 5.5f},
    {"vibrato delay", [](ScoreDocument& s) -> float& { return first_expression(s).vibrato->delay; }, 0.0f,
     3600.0f, 0.0f},
    {"vibrato fade_in", [](ScoreDocument& s) -> float& { return first_expression(s).vibrato->fade_in; }, 0.0f,
     3600.0f, 0.15f},
};

// Also vouches for the fixture: if one of its own numbers were out of range, the counts of exactly
// one in the next test would be wrong.
TEST(LoadedNumbers, AFullScoreInRangeStaysAsItIs) {
    ScoreDocument score = score_with_every_number();
    const ScoreDocument before = score;
    EXPECT_EQ(bound_loaded_numbers(score), 0u);
    EXPECT_EQ(score, before);
}

// Tries each field with each bad value, one at a time. For gain, NaN and both infinities give 1.0,
// 1e30 gives 2.0 and -1e30 gives 0.0.
TEST(LoadedNumbers, EachFieldOutOfRangeIsHeldToItAndCounted) {
    // Says which number of the table row is expected, so that one list of bad values works for all
    // the fields.
    enum class Held { Fallback, Low, High };
    struct Value {
        const char* name;
        float value;
        Held held;
    };
    // The infinities count as not finite and take the fallback, not the nearer end; only the
    // finite extremes are held to an end. 1e30 lies beyond the widest range in the table, which
    // ends at 12800.
    const Value kValues[] = {
        {"NaN", kNotANumber, Held::Fallback}, {"+inf", kInfinity, Held::Fallback},
        {"-inf", -kInfinity, Held::Fallback}, {"1e30", 1e30f, Held::High},
        {"-1e30", -1e30f, Held::Low},
    };
    for (const NumberField& field : kNumberFields) {
        for (const Value& value : kValues) {
            SCOPED_TRACE(std::string(field.name) + " = " + value.name);
            // A new document for each pair keeps earlier changes out of the count.
            ScoreDocument score = score_with_every_number();
            field.at(score) = value.value;
            ScoreDocument expected = score_with_every_number();
            // The expected document is a second fresh one with just this field replaced, so
            // comparing whole documents also shows whether a neighbouring field was touched.
            field.at(expected) = value.held == Held::Fallback ? field.fallback
                                 : value.held == Held::High   ? field.high
                                                              : field.low;
            EXPECT_EQ(bound_loaded_numbers(score), 1u);
            EXPECT_EQ(score, expected);
        }
    }
}

TEST(LoadedNumbers, TheEndsOfEachRangeAndMinusZeroStay) {
    for (const NumberField& field : kNumberFields) {
        // The ends belong to the range, so a number equal to one of them must be neither moved nor
        // counted.
        for (const float value : {field.low, field.high, -0.0f}) {
            // This keeps minus zero away from a range that does not contain zero. Since -0.0f
            // compares equal to 0.0f, it is not below a low end of 0.0f and is tested there too.
            if (value < field.low || value > field.high) {
                continue;
            }
            SCOPED_TRACE(std::string(field.name) + " = " + std::to_string(value));
            ScoreDocument score = score_with_every_number();
            field.at(score) = value;
            const ScoreDocument before = score;
            EXPECT_EQ(bound_loaded_numbers(score), 0u);
            EXPECT_EQ(score, before);
        }
    }
}

// Plug-in values have no known range, so only NaN and the infinities are replaced, and by null
// because there is no field default to return to.
TEST(LoadedNumbers, PlugInValuesThatAreNotFiniteBecomeNullAtAnyDepth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ScoreDocument score = score_with_every_number();
    // This refers into the score itself, so the checks after the call see the changed values. It
    // relies on the call editing the parameters in place.
    auto& values = score.casts[2].plugin_parameters["pitch.wobble"];
    values["depth"] = base::JsonValue{nlohmann::json(nan)};
    // Puts one infinity directly in the array and another inside an object within it, so the
    // search has to go down through both kinds of container.
    values["curve"] =
        base::JsonValue{nlohmann::json::array({1.5, inf, nlohmann::json::object({{"end", -inf}})})};
    values["rate"] = base::JsonValue{nlohmann::json(2.0)};
    values["count"] = base::JsonValue{nlohmann::json(3)};
    values["mode"] = base::JsonValue{nlohmann::json("soft")};
    // One change comes from depth and two from curve; the three other values are finite or no
    // number at all.
    EXPECT_EQ(bound_loaded_numbers(score), 3u);
    EXPECT_EQ(values["depth"], base::JsonValue{nlohmann::json(nullptr)});
    EXPECT_EQ(values["curve"], base::JsonValue{nlohmann::json::array(
                                   {1.5, nullptr, nlohmann::json::object({{"end", nullptr}})})});
    EXPECT_EQ(values["rate"], base::JsonValue{nlohmann::json(2.0)});
    EXPECT_EQ(values["count"], base::JsonValue{nlohmann::json(3)});
    EXPECT_EQ(values["mode"], base::JsonValue{nlohmann::json("soft")});
}

TEST(LoadedNumbers, APitchSeedPastTheDefinitionsLimitIsHeldToIt) {
    ScoreDocument score = score_with_every_number();
    // This seed is exactly the limit, so it has to stay and not be counted.
    score.casts[3].pitch_seed = 16'777'215;
    // Still fits an unsigned 32-bit integer, so it reaches the call unchanged and is the one
    // change counted.
    score.casts[4].pitch_seed = 4'000'000'000u;
    EXPECT_EQ(bound_loaded_numbers(score), 1u);
    EXPECT_EQ(score.casts[3].pitch_seed, 16'777'215u);
    EXPECT_EQ(score.casts[4].pitch_seed, 16'777'215u);
}

// Follows the map and the separate tempo_bpm together, since dropping points can change what the
// tempo at tick 0 should be.
TEST(LoadedNumbers, TempoPointsThatAreNoTempoAreDroppedAndTheTempoAtZeroFollowsTheMap) {
    constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfD = std::numeric_limits<double>::infinity();
    // The count covers each dropped point plus one if tempo_bpm changes; a point added to refill
    // an emptied map is not counted.
    struct Case {
        std::vector<TempoPoint> map;
        double tempo_bpm;
        std::vector<TempoPoint> kept;
        double kept_bpm;
        std::size_t changed;
    };
    // In the second row, the NaN point is dropped and tempo_bpm goes from NaN to 120, which makes
    // 2, and no point is added at tick 0 because one remains at 960. In the fourth, two points are
    // dropped and -90 becomes the map's 90, which makes 3. A map that was empty from the start
    // stays empty.
    const Case cases[] = {
        {{{0, 90.0}, {960, 140.0}}, 90.0, {{0, 90.0}, {960, 140.0}}, 90.0, 0},
        {{{0, kNaND}, {960, 140.0}}, kNaND, {{960, 140.0}}, 120.0, 2},
        {{{0, 90.0}, {960, kInfD}, {1920, -kInfD}}, 90.0, {{0, 90.0}}, 90.0, 2},
        {{{0, 90.0}, {960, -60.0}, {1920, 0.0}}, -90.0, {{0, 90.0}}, 90.0, 3},
        // A map left empty becomes one point at the tempo at tick 0.
        {{{0, kNaND}}, kInfD, {{0, 120.0}}, 120.0, 2},
        {{{0, -1.0}}, 75.0, {{0, 75.0}}, 75.0, 1},
        {{}, 75.0, {}, 75.0, 0},
        // Huge and tiny tempos are tempos: the map takes them.
        {{{0, 1e300}, {960, 1e-300}}, 1e300, {{0, 1e300}, {960, 1e-300}}, 1e300, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names, so the index tells which one failed.
        SCOPED_TRACE(i);
        ScoreDocument score;
        score.tempo_map = cases[i].map;
        score.tempo_bpm = cases[i].tempo_bpm;
        EXPECT_EQ(bound_loaded_numbers(score), cases[i].changed);
        EXPECT_EQ(score.tempo_map, cases[i].kept);
        EXPECT_EQ(score.tempo_bpm, cases[i].kept_bpm);
    }
}

// Runs the whole path from text to bounded document, to show that the reader passes odd numbers on
// and that the bounding step is the one that changes them.
TEST(LoadedNumbers, NonFiniteNumbersReadFromScoreTextLeaveHeld) {
    ScoreDocument written = score_with_every_number();
    std::string text = *to_score_text(written);
    // The writer's forms of the non-finite floats, put in by hand.
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"gain: 1.0", "gain: NaN"},
                                                          {"pan: 0.0", "pan: -inf"},
                                                          {"rate_hz: 5.5", "rate_hz: 1e30"},
                                                          {"tempo_bpm: 120.0", "tempo_bpm: NaN"},
                                                          {"bpm: 120.0", "bpm: -1e300"}}) {
        // Each search takes the first match, so the order of the pairs matters. "bpm: 120.0" is
        // also the end of "tempo_bpm: 120.0", which therefore has to be replaced first, or the
        // last pair would hit the wrong number. A change in how the writer prints floats stops the
        // test here.
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    auto read = read_score_text(text);
    ASSERT_TRUE(read) << read.error().text();
    // Checked before the bounding step, so it shows that the reader itself left the NaN alone.
    EXPECT_TRUE(std::isnan(read->casts[0].gain));
    // The five are gain, pan, the vibrato rate, tempo_bpm and the dropped tempo point.
    EXPECT_EQ(bound_loaded_numbers(*read), 5u);
    EXPECT_EQ(read->casts[0].gain, 1.0f);
    EXPECT_EQ(read->casts[0].pan, 0.0f);
    // 1e30 is finite, so it is held to the high end of 100 instead of returning to the default
    // 5.5.
    EXPECT_EQ(read->notes[0].pitch_expression.vibrato->rate_hz, 100.0f);
    // The only point had a negative bpm and was dropped; the emptied map then gets one point at
    // the tempo for tick 0, here 120.
    EXPECT_EQ(read->tempo_map, (std::vector<TempoPoint>{{0, 120.0}}));
    EXPECT_EQ(read->tempo_bpm, 120.0);
}

TEST(LoadedNumbers, AToneWeightThatIsNoNumberTurnsNoPitchInfluenceOn) {
    // An older score's tone weight turns pitch influence on at its amount;
    // one that is not finite is reset to nothing and turns nothing on.
    for (const float weight : {kInfinity, -kInfinity, kNotANumber}) {
        ScoreDocument score;
        score.casts = default_casts();
        score.casts[0].vietnamese_tone_weight = weight;
        // The order matters: normalising has to meet the weight while it is still not finite. If
        // the bounding came first, the weight would already be 0 and the test would no longer show
        // how normalising treats such a number.
        normalize_loaded(score);
        bound_loaded_numbers(score);
        EXPECT_FALSE(score.casts[0].pitch_influence_enabled) << weight;
        EXPECT_EQ(score.casts[0].vietnamese_tone_weight, 0.0f) << weight;
    }
}

} // namespace
} // namespace editor::score
