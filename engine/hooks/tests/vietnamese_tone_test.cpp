/*
 * Checks the Vietnamese tone step from its label parser and envelope arithmetic up to whole passes
 * over an F0 curve. Most pass tests build a phrase of labels, scores and alignment, fill an F0
 * vector and run the plugin, which edits that vector in place and returns how many frames it
 * changed. A flat envelope with full compression keeps the expected values simple enough to work
 * out by hand. Other tests bring in the plateau, partial compression, the limits and unvoiced
 * frames one at a time.
 */
#include "engine/hooks/vietnamese_tone.h"

#include "engine/hooks/tests/phrase_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace engine::hooks {
namespace {

using project_store::VietnameseToneShape;
using test::PhraseFixture;

// A label context carrying the tone fields: "-{start}!{second}[" before the
// first "[", "!{target}^" before "/F:", and the tone after "@VIE|".
std::string context(std::string_view tone, std::string_view start = "1", std::string_view target = "0",
                    std::string_view second = "1") {
    // The front of the text holds an extra "^" and "-", so a parser that took the first match
    // instead of the last one before its anchor would read the wrong field. The defaults form a
    // valid label that opens a group with target 0.
    return fmt::format("xx^a-b+c=d@1_1/A:x-{}!{}[2$3]/B:0!{}^1/F:xx@VIE|{}|end", start, second, target, tone);
}

// No attack, release or plateau: every frame of a group has weight 1.
VietnameseToneShape flat_shape(float compression = 1.0f) {
    // At compression 1 the F0 lands on the shaped target itself, so expected values need no
    // blending.
    return {.compression = compression, .attack_ms = 0.0f, .release_ms = 0.0f, .plateau_ms = 0.0f};
}

// Distance from the score in cents, 1200 to the octave. For example, 200 * 2^(30/1200) Hz against
// a score of 200 gives 30. The division is done in double to keep rounding below the test
// tolerances.
float tone_cents(float hz, float score) {
    return static_cast<float>(1200.0 * std::log2(static_cast<double>(hz) / score));
}

// A failed pass is reported here and then returned as 0, so a test that expects 0 changed frames
// cannot pass on an error.
std::size_t run(const VietnameseTonePlugin& plugin, const PhraseFixture& phrase, std::vector<float>& f0) {
    auto changed = plugin.post_pitch(phrase.inputs(), f0);
    EXPECT_TRUE(changed.has_value()) << (changed ? "" : changed.error().message());
    return changed.value_or(0);
}

TEST(VietnameseTone, Description) {
    const VietnameseTonePlugin plugin(VietnameseToneShape{}, 1.0f);
    EXPECT_EQ(plugin.id(), "vietnamese-tonal");
    EXPECT_EQ(plugin.order(), 30);
    EXPECT_EQ(plugin.version(), "1.0.0");
    EXPECT_EQ(plugin.kind(), "native");
    EXPECT_EQ(plugin.configuration(),
              "weight=100.00% compression=100.00% attack=80ms release=120ms plateau=80ms "
              "cubic-bezier(0.00,0.00,0.58,1.00)");
    EXPECT_EQ(VietnameseTonePlugin(flat_shape(0.25f), 0.5f).configuration(),
              "weight=50.00% compression=25.00% attack=0ms release=0ms plateau=0ms "
              "cubic-bezier(0.00,0.00,0.58,1.00)");
    // The cache text carries the float 0.58 widened to double, hence the long digits. Rounding it
    // for looks would change the key.
    EXPECT_EQ(plugin_protocol::cache_config_json(plugin.cache_config()),
              R"({"attackMs":80.0,"compression":1.0,"easing":[0.0,0.0,0.5799999833106995,1.0],)"
              R"("plateauMs":80.0,"releaseMs":120.0,"weight":1.0})");
}

TEST(VietnameseTone, LabelToneFields) {
    struct Case {
        std::string text;
        std::optional<LabelTone> expected;
    };
    // The refusals cover different rules: 6 parses but lies above the highest tone, 256 does not
    // fit the 8-bit type, and 120.5 is just past the target limit that 120 still meets. Signs are
    // accepted where the number stays in range, as in "+2".
    const std::vector<Case> cases = {
        {context("3"), LabelTone{3, 1, 0.0f}},
        {context("+2"), LabelTone{2, 1, 0.0f}},
        {context("0", "2", "-35.5", "4"), LabelTone{0, 2, -35.5f}},
        {context("5", "+1", "120"), LabelTone{5, 1, 120.0f}},
        {context("1", "1", "-120"), LabelTone{1, 1, -120.0f}},
        {context("1", "1", "1e2"), LabelTone{1, 1, 100.0f}},
        {context("1", "1", "+.5"), LabelTone{1, 1, 0.5f}},
        {"a-1!1[/B:0!7^1/F:@VIE&3", LabelTone{3, 1, 7.0f}},        // "&" marker, field to the end
        {"a-1!1[/B:0!7^1/F:@VIE&3|x", LabelTone{3, 1, 7.0f}},      // "&" marker, field to the next bar
        {"a-1!1[/B:0!7^1/F:@VIE&4|@VIE|2", LabelTone{2, 1, 7.0f}}, // "|" marker wins
        {context("6"), std::nullopt},
        {context(""), std::nullopt},
        {context("+"), std::nullopt},
        {context("-2"), std::nullopt},
        {context("-0"), std::nullopt},
        {context("256"), std::nullopt},
        {context("2 "), std::nullopt},
        {context("3", "0"), std::nullopt},           // group start 0
        {context("3", "1", "0", "0"), std::nullopt}, // second number 0
        {context("3", "x"), std::nullopt},
        {context("3", "1", "120.5"), std::nullopt},
        {context("3", "1", "-120.01"), std::nullopt},
        {context("3", "1", "inf"), std::nullopt},
        {context("3", "1", "NaN"), std::nullopt},
        {context("3", "1", ""), std::nullopt},
        {context("3", "1", "+-5"), std::nullopt},
        {context("3", "1", "1e"), std::nullopt},
        {"a-1!1[/B:0!7^1/F:@VIE3", std::nullopt},  // no marker
        {"a-1!1/B:0!7^1/F:@VIE|3", std::nullopt},  // no "["
        {"a-1!1[/B:0!7^1/G:@VIE|3", std::nullopt}, // no "/F:"
        {"a1!1[/B:0!7^1/F:@VIE|3", std::nullopt},  // no "-" before the "!"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_label_tone(c.text), c.expected) << c.text;
    }
}

TEST(VietnameseTone, EnvelopeLengths) {
    struct Case {
        std::size_t length, attack, release, plateau;
        ToneEnvelope expected;
    };
    // Fields are length, attack, release and plateau in frames, then the expected shaped, attack
    // and release. In {7, 5, 5, 1} the plateau leaves 6 shaped frames, and 5 * 6 / 10 = 3 go to
    // the attack.
    const Case cases[] = {
        {30, 0, 0, 8, {22, 0, 0}}, // plateau 80 ms: the final 8 frames get weight 0
        {6, 5, 5, 0, {6, 3, 3}},   // attack and release 50 ms in 6 frames: split 3 and 3
        {7, 5, 5, 1, {6, 3, 3}},   {10, 2, 3, 0, {10, 2, 3}}, // both fit
        {10, 8, 4, 0, {10, 6, 4}},                            // 8 * 10 / 12 = 6.67, floored
        {5, 8, 0, 0, {5, 5, 0}},                              // attack cut to the shaped part
        {3, 0, 0, 8, {0, 0, 0}},                              // all plateau
        {0, 5, 5, 5, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tone_envelope(c.length, c.attack, c.release, c.plateau), c.expected)
            << c.length << " " << c.attack << " " << c.release << " " << c.plateau;
    }
}

TEST(VietnameseTone, WeightZeroReturnsBeforeAnyCheck) {
    // A phrase with no labels would be refused at a nonzero weight, so a plain 0 shows that the
    // weight is looked at first. Negative zero compares equal to zero and takes the same way out.
    const PhraseFixture empty;
    std::vector<float> f0 = {200.0f, 200.0f};
    EXPECT_EQ(run(VietnameseTonePlugin(VietnameseToneShape{}, 0.0f), empty, f0), 0u);
    EXPECT_EQ(run(VietnameseTonePlugin(VietnameseToneShape{}, -0.0f), empty, f0), 0u);
}

TEST(VietnameseTone, FailuresComeBeforeAnyChange) {
    struct Case {
        const char* name;
        std::function<void(PhraseFixture&, std::vector<float>&)> damage;
        const char* message;
    };
    const char* mismatch =
        "invalid timing: VIE tone hook requires matching nonempty labels, score F0, alignment, and F0";
    const char* outside = "invalid timing: VIE tone hook alignment refers outside the label sequence";
    // The first three cases break the size agreement between the inputs, the last two the range of
    // the alignment. Alignment counts labels from 1, so with two labels both 0 and 3 are out of
    // range.
    const std::vector<Case> cases = {
        {"no labels",
         [](PhraseFixture& p, std::vector<float>&) {
             p.labels.clear();
             p.score_f0.clear();
         },
         mismatch},
        {"score F0 per label", [](PhraseFixture& p, std::vector<float>&) { p.score_f0.pop_back(); },
         mismatch},
        {"alignment per frame", [](PhraseFixture&, std::vector<float>& f0) { f0.push_back(200.0f); },
         mismatch},
        {"alignment 0", [](PhraseFixture& p, std::vector<float>&) { p.alignment.back() = 0; }, outside},
        {"alignment past the labels", [](PhraseFixture& p, std::vector<float>&) { p.alignment[2] = 3; },
         outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseFixture phrase;
        // The two labels form a proper group with opposite targets, so without the damage the F0
        // would move and the unchanged check below means something.
        phrase.add_label(4, 200.0f, context("1", "1", "100"));
        phrase.add_label(4, 200.0f, context("1", "2", "-100"));
        std::vector<float> f0(8, 210.0f);
        c.damage(phrase, f0);
        // The copy is taken after the damage, since one case lengthens the F0 itself.
        const std::vector<float> before = f0;
        auto result = VietnameseTonePlugin(flat_shape(), 1.0f).post_pitch(phrase.inputs(), f0);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(f0, before);
    }
}

TEST(VietnameseTone, ToneGroupsFromTheLabels) {
    // Every frame sits 30 cents above its score; with targets of 0, no
    // envelope and full compression, each shaped frame lands on the score.
    PhraseFixture phrase;
    phrase.add_label(4, 200.0f, context("2", "1")); // 0: opens group A
    phrase.add_label(4, 200.0f, context("2", "2")); // 1: continues A
    phrase.add_label(4, 200.0f, context("3", "2")); // 2: other tone: closes A, no group
    phrase.add_label(4, 200.0f, context("3", "1")); // 3: opens B
    phrase.add_label(4, 200.0f, "no tone here");    // 4: closes B (one anchor: skipped)
    phrase.add_label(4, 200.0f, context("3", "2")); // 5: no group open
    phrase.add_label(4, 200.0f, context("4", "1")); // 6: opens C
    phrase.add_label(4, 200.0f, context("4", "3")); // 7: continues C to the end
    const float sharp = static_cast<float>(200.0 * std::exp2(30.0 / 1200.0));
    std::vector<float> f0(32, sharp);
    // Groups A and C cover labels 0, 1, 6 and 7 at 4 frames apiece, which makes 16. In them the
    // target is 0 + 30 cents, the group mean is also 30, and removing it leaves 0, the score
    // itself.
    EXPECT_EQ(run(VietnameseTonePlugin(flat_shape(), 1.0f), phrase, f0), 16u);
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t label = i / 4;
        const bool shaped = label == 0 || label == 1 || label == 6 || label == 7;
        EXPECT_NEAR(f0[i], shaped ? 200.0f : sharp, 1e-3) << "frame " << i;
    }
}

TEST(VietnameseTone, SingleAnchorGroupIsLeftAlone) {
    PhraseFixture phrase;
    // The target of 100 would be visible if the group were shaped, but a curve needs two anchors
    // and this group has one.
    phrase.add_label(5, 200.0f, context("2", "1", "100"));
    phrase.add_label(5, 200.0f, "sil");
    std::vector<float> f0(10, 210.0f);
    EXPECT_EQ(run(VietnameseTonePlugin(flat_shape(), 1.0f), phrase, f0), 0u);
    EXPECT_EQ(f0, std::vector<float>(10, 210.0f));
}

TEST(VietnameseTone, FlatTargetsOnTheScoreChangeNothing) {
    PhraseFixture phrase;
    // Equal targets of 60 give a constant curve, whose mean of 60 is then removed, leaving 0
    // cents. The step from 200 to 300 Hz does not matter, because cents are taken against the
    // score of the frame's own label.
    phrase.add_label(6, 200.0f, context("1", "1", "60"));
    phrase.add_label(6, 300.0f, context("1", "2", "60"));
    std::vector<float> f0(12);
    std::fill(f0.begin(), f0.begin() + 6, 200.0f);
    std::fill(f0.begin() + 6, f0.end(), 300.0f);
    const std::vector<float> before = f0;
    EXPECT_EQ(run(VietnameseTonePlugin(flat_shape(), 1.0f), phrase, f0), 0u);
    EXPECT_EQ(f0, before);
}

TEST(VietnameseTone, PlateauFramesFallBackToTheScore) {
    // 30 frames, plateau 80 ms: the last 8 frames have weight 0, so their
    // cents above the score are scaled by (1 - compression).
    PhraseFixture phrase;
    phrase.add_label(15, 200.0f, context("1", "1", "40"));
    phrase.add_label(15, 200.0f, context("1", "2", "-40"));
    const float sharp = static_cast<float>(200.0 * std::exp2(50.0 / 1200.0));
    VietnameseToneShape shape{
        .compression = 1.0f, .attack_ms = 50.0f, .release_ms = 50.0f, .plateau_ms = 80.0f};

    std::vector<float> f0(30, sharp);
    EXPECT_EQ(run(VietnameseTonePlugin(shape, 1.0f), phrase, f0), 30u);
    for (std::size_t i = 22; i < 30; ++i) {
        // Weight 0 makes the target 0, and full compression cancels the 50 cents, so the result is
        // the score with no rounding error and can be compared exactly.
        EXPECT_EQ(f0[i], 200.0f) << i;
    }

    shape.compression = 0.5f;
    // The pass edits in place, so the curve must be reset before the second run.
    std::fill(f0.begin(), f0.end(), sharp);
    run(VietnameseTonePlugin(shape, 1.0f), phrase, f0);
    for (std::size_t i = 22; i < 30; ++i) {
        // Half compression removes half the distance: 50 + 0.5 * (0 - 50) = 25 cents.
        EXPECT_NEAR(tone_cents(f0[i], 200.0f), 25.0f, 1e-3) << i;
    }
}

TEST(VietnameseTone, MeanRemovedAndPeakLimited) {
    PhraseFixture phrase;
    phrase.add_label(10, 200.0f, context("1", "1", "-120"));
    phrase.add_label(10, 200.0f, context("1", "2", "120"));
    std::vector<float> f0(20, 200.0f);
    // The anchors sit at frames 4.5 and 14.5. The easing lifts the curve above a straight line, so
    // its mean is above 0, and removing it pushes the low end past 120 cents, where the limiter
    // takes over.
    EXPECT_EQ(run(VietnameseTonePlugin(flat_shape(), 1.0f), phrase, f0), 20u);
    double sum = 0.0;
    float peak = 0.0f;
    for (const float hz : f0) {
        sum += tone_cents(hz, 200.0f);
        peak = std::max(peak, std::fabs(tone_cents(hz, 200.0f)));
    }
    // Scaling after the mean is removed keeps the mean at 0, so both checks can hold together.
    EXPECT_NEAR(sum / 20.0, 0.0, 1e-2);
    EXPECT_NEAR(peak, 120.0f, 1e-2);
    // Before the first anchor the curve holds its value; the curve rises.
    EXPECT_EQ(f0[0], f0[4]);
    // Frames 0 to 4 lie before the first anchor and 15 to 19 after the last, so the two ends are
    // flat and only the stretch between them moves.
    EXPECT_LT(f0[4], f0[10]);
    EXPECT_EQ(f0[15], f0[19]);
}

TEST(VietnameseTone, ResultsAreClampedTo40And2000Hz) {
    PhraseFixture phrase;
    // At -120 cents, 41 Hz would fall to about 38.3 and is held at 40. At the other end 2000 Hz is
    // less than 9 cents above 1990, so the raised target runs into the upper limit.
    phrase.add_label(10, 41.0f, context("1", "1", "-120"));
    phrase.add_label(10, 1990.0f, context("1", "2", "120"));
    std::vector<float> f0(20);
    std::fill(f0.begin(), f0.begin() + 10, 41.0f);
    std::fill(f0.begin() + 10, f0.end(), 1990.0f);
    run(VietnameseTonePlugin(flat_shape(), 1.0f), phrase, f0);
    EXPECT_EQ(f0[0], 40.0f);
    EXPECT_EQ(f0[19], 2000.0f);
}

TEST(VietnameseTone, UnvoicedFramesAndScoresAreSkipped) {
    PhraseFixture phrase;
    phrase.add_label(4, 200.0f, context("1", "1", "50"));
    // If this label gave no anchor, the group would have just one and frame 0 would stay as it
    // was.
    phrase.add_label(4, 0.0f, context("1", "2", "-50")); // no score: skipped, still an anchor
    const float sharp = static_cast<float>(200.0 * std::exp2(30.0 / 1200.0));
    // Zero, NaN and 39 Hz all count as unvoiced and must come back untouched.
    std::vector<float> f0 = {sharp, 0.0f, NAN, 39.0f, sharp, sharp, sharp, sharp};
    // Frame 0 is the one frame with both a voiced F0 and a voiced score. Its target is 50 + 30 =
    // 80 cents, which is also the group mean, so it ends on the score.
    EXPECT_EQ(run(VietnameseTonePlugin(flat_shape(), 1.0f), phrase, f0), 1u);
    EXPECT_NE(f0[0], sharp);
    EXPECT_EQ(f0[1], 0.0f);
    EXPECT_TRUE(std::isnan(f0[2]));
    EXPECT_EQ(f0[3], 39.0f);
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(f0[i], sharp);
    }
}

} // namespace
} // namespace engine::hooks
