/*
 * Tests the plugin that pulls F0 toward the note and bends it along a tone contour, against
 * hand-worked cents. It works on runs of voiced anchor frames: the pull and the contour value at
 * the frame's place in the run form a shift, an envelope weights it, and the result is kept within
 * limits. The helpers build phrases and policies that isolate one of these parts, and run applies
 * the plugin in place and returns the number of changed frames. At amount 1, a contour value of 1
 * is worth 120 cents.
 */
#include "engine/hooks/pitch_influence.h"

#include "engine/hooks/tests/phrase_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::hooks {
namespace {

using language_protocol::PhoneRole;
using language_protocol::PitchInfluencePolicy;
using test::PhraseFixture;

// A policy with an immediate, flat envelope (no attack, release or plateau),
// easing heights y1 = 0 and y2 = 1, and one flat contour per given tone.
PitchInfluencePolicy policy(float compression, std::vector<std::pair<std::uint8_t, float>> contours) {
    PitchInfluencePolicy p{
        .id = "vendor.vi", .version = "2", .label = "Vietnamese", .compression = compression};
    // With heights 0 and 1 the ease reduces to 3u^2 - 2u^3, the source of the weights expected
    // below, such as 0.5 at u = 0.5.
    p.envelope.easing = {0.0f, 0.0f, 0.58f, 1.0f};
    for (const auto& [tone, value] : contours) {
        // Equal values at both ends make the contour constant, so the expected shift does not
        // depend on the position in the run.
        p.contours.push_back({.tone = tone, .points = {{0.0f, value}, {1.0f, value}}});
    }
    return p;
}

score::AcousticRow row(std::int32_t tone, PhoneRole role = PhoneRole::Anchor, std::string owner = "n1") {
    score::AcousticRow r;
    r.owner_id = std::move(owner);
    r.tone = tone;
    r.role = role;
    return r;
}

// One anchor label of `frames` frames owned by note "n1" with tone 1, F0 and
// score F0 constant.
PhraseFixture anchor_run(std::size_t frames, float score_hz, std::int32_t tone = 1) {
    PhraseFixture phrase;
    phrase.add_label(frames, score_hz);
    // There is one row per label but one note per frame. The notes match the row's owner, so
    // nothing cuts the run until a test changes one.
    phrase.rows = std::vector<score::AcousticRow>{row(tone)};
    phrase.frame_notes = std::vector<std::optional<std::string>>(frames, std::string("n1"));
    return phrase;
}

std::size_t run(const PitchInfluencePlugin& plugin, const PhraseFixture& phrase, std::vector<float>& f0) {
    auto changed = plugin.post_pitch(phrase.inputs(), f0);
    // An error is recorded here before it becomes 0, so a test expecting no changes cannot pass on
    // a failure.
    EXPECT_TRUE(changed.has_value()) << (changed ? "" : changed.error().message());
    return changed.value_or(0);
}

float cents_between(float from, float to) {
    return static_cast<float>(1200.0 * std::log2(static_cast<double>(to) / from));
}

TEST(PitchInfluence, Description) {
    const PitchInfluencePlugin plugin(policy(0.5f, {}), 0.5f);
    EXPECT_EQ(plugin.id(), "vendor-pitch-influence");
    EXPECT_EQ(plugin.order(), 20);
    EXPECT_EQ(plugin.version(), "1.0.0");
    EXPECT_EQ(plugin.name(), "vendor-pitch-influence");
    EXPECT_EQ(plugin.kind(), "native");
    EXPECT_EQ(plugin.configuration(), "policy=vendor.vi@2 amount=0.500");
    // The cache config keeps the float's full value, widened to double, where the configuration
    // text rounds to three decimals.
    const CacheConfig config = PitchInfluencePlugin(policy(0.5f, {}), 0.3f).cache_config();
    EXPECT_EQ(plugin_protocol::cache_config_json(config),
              R"({"amount":0.30000001192092896,"policyId":"vendor.vi","policyVersion":"2"})");
}

TEST(PitchInfluence, PlainLabelScoreIsLeftAloneWithoutChecks) {
    PhraseFixture phrase;
    phrase.add_label(3, 200.0f);
    phrase.alignment = {0, 7, -1}; // would fail every check
    std::vector<float> f0 = {100.0f, 100.0f, 100.0f, 100.0f};
    const PitchInfluencePlugin plugin(policy(1.0f, {{1, 1.0f}}), 1.0f);
    // Without rows and note frames the plugin returns before comparing sizes, although three
    // alignment entries face four F0 values.
    EXPECT_EQ(run(plugin, phrase, f0), 0u);
    phrase.rows = std::vector<score::AcousticRow>{row(1)};
    EXPECT_EQ(run(plugin, phrase, f0), 0u); // rows without note frames
    EXPECT_EQ(f0, std::vector<float>(4, 100.0f));
}

TEST(PitchInfluence, FailuresComeBeforeAnyChange) {
    struct Case {
        const char* name;
        std::function<void(PhraseFixture&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"note frames short", [](PhraseFixture& p) { p.frame_notes->pop_back(); },
         "invalid timing: pitch influence metadata does not match the inference geometry"},
        {"rows not one per label", [](PhraseFixture& p) { p.rows->push_back(p.rows->front()); },
         "invalid timing: pitch influence metadata does not match the inference geometry"},
        {"frame score F0 short", [](PhraseFixture& p) { p.frame_score_f0 = std::vector<float>(3, 200.0f); },
         "invalid timing: pitch influence score F0 does not match the inference geometry"},
        {"alignment zero", [](PhraseFixture& p) { p.alignment[3] = 0; },
         "invalid timing: pitch influence alignment contains 0"},
        {"alignment negative", [](PhraseFixture& p) { p.alignment[0] = -2; },
         "invalid timing: pitch influence alignment contains -2"},
        {"alignment beyond the score", [](PhraseFixture& p) { p.alignment[1] = 3; },
         "invalid timing: pitch influence alignment 3 exceeds 1 score rows"},
    };
    const PitchInfluencePlugin plugin(policy(1.0f, {{1, 1.0f}}), 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The F0 lies an octave below the score, so an undamaged phrase would be shifted.
        // Unchanged values after an error show that checking ends before the first write, even
        // when the bad entry is the last frame.
        PhraseFixture phrase = anchor_run(4, 400.0f);
        c.damage(phrase);
        std::vector<float> f0(4, 200.0f);
        auto result = plugin.post_pitch(phrase.inputs(), f0);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(f0, std::vector<float>(4, 200.0f));
    }
}

TEST(PitchInfluence, AlignmentIsCheckedEvenWhenNothingIsVoiced) {
    PhraseFixture phrase = anchor_run(4, 200.0f);
    phrase.alignment[2] = 0;
    // No frame is voiced, so a check made only while shaping would miss the 0 at frame 2.
    std::vector<float> f0 = {0.0f, 10.0f, 39.0f, NAN};
    const PitchInfluencePlugin plugin(policy(1.0f, {{1, 1.0f}}), 1.0f);
    EXPECT_FALSE(plugin.post_pitch(phrase.inputs(), f0).has_value());
}

TEST(PitchInfluence, EmptyPhrase) {
    PhraseFixture phrase;
    // The metadata is present but empty, so this is not the plain label case above; the sizes
    // agree at zero.
    phrase.rows = std::vector<score::AcousticRow>{};
    phrase.frame_notes = std::vector<std::optional<std::string>>{};
    std::vector<float> f0;
    EXPECT_EQ(run(PitchInfluencePlugin(policy(1.0f, {{1, 1.0f}}), 1.0f), phrase, f0), 0u);
}

TEST(PitchInfluence, OneFrameRunGetsTheFirstAttackWeight) {
    auto p = policy(0.0f, {{1, 0.5f}});
    // 80 ms for 8 frames means 10 ms per frame. The first frame gets 1/8 of the attack and not 0,
    // so even a run this short moves.
    p.envelope.attackMs = 80.0f; // 8 frames
    const PhraseFixture phrase = anchor_run(1, 200.0f);
    std::vector<float> f0 = {200.0f};
    EXPECT_EQ(run(PitchInfluencePlugin(p, 1.0f), phrase, f0), 1u);
    // 120 * 0.5 cents, weighted by ease(1/8) = 0.04296875.
    EXPECT_NEAR(cents_between(200.0f, f0[0]), 60.0f * 0.04296875f, 1e-3);
}

TEST(PitchInfluence, ReleaseEndsAtZeroWeight) {
    auto p = policy(0.0f, {{1, 1.0f}});
    p.envelope.releaseMs = 50.0f; // 5 frames, starting at idx 15 of 20
    const PhraseFixture phrase = anchor_run(20, 200.0f);
    std::vector<float> f0(20, 200.0f);
    // The last frame has weight 0 and keeps its value, so it does not count.
    EXPECT_EQ(run(PitchInfluencePlugin(p, 1.0f), phrase, f0), 19u);
    for (std::size_t idx = 0; idx < 15; ++idx) {
        EXPECT_NEAR(cents_between(200.0f, f0[idx]), 120.0f, 1e-3) << idx;
    }
    // idx 15..19: ease((19 - idx) / 5) with y1 = 0, y2 = 1: 0.896, 0.648, 0.352, 0.104, 0.
    const float weights[] = {0.896f, 0.648f, 0.352f, 0.104f};
    // The first release frame has u = 4/5: 3 * 0.64 - 2 * 0.512 = 0.896.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(cents_between(200.0f, f0[15 + k]), 120.0f * weights[k], 1e-2) << 15 + k;
    }
    EXPECT_EQ(f0[19], 200.0f);
}

TEST(PitchInfluence, PullTowardTheNoteAndClamps) {
    struct Case {
        const char* name;
        float f0, score, compression, contour;
        float expected; // Hz
    };
    // The pull is the distance to the score in cents times compression, limited to 120: 20 cents
    // at 0.5 become 10. In the last two rows the contour alone would take 1990 to about 2133 Hz
    // and 41 to about 38.25, so the results stop at 2000 and 40.
    const Case cases[] = {
        {"on the note with a flat zero contour", 200.0f, 200.0f, 1.0f, 0.0f, 200.0f},
        {"an octave below the note: 1200 cents limited to 120", 200.0f, 400.0f, 1.0f, 0.0f,
         static_cast<float>(200.0 * std::exp2(0.1))},
        {"half compression of 20 cents", 200.0f, static_cast<float>(200.0 * std::exp2(20.0 / 1200.0)), 0.5f,
         0.0f, static_cast<float>(200.0 * std::exp2(10.0 / 1200.0))},
        {"contour pushes above 2000 Hz", 1990.0f, 1990.0f, 0.0f, 1.0f, 2000.0f},
        {"contour pushes below 40 Hz", 41.0f, 41.0f, 0.0f, -1.0f, 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhraseFixture phrase = anchor_run(3, c.score);
        std::vector<float> f0(3, c.f0);
        const std::size_t changed =
            run(PitchInfluencePlugin(policy(c.compression, {{1, c.contour}}), 1.0f), phrase, f0);
        // Exact equality picks the row whose expected value is the input itself, where no frame
        // may count as changed.
        EXPECT_EQ(changed, c.expected == c.f0 ? 0u : 3u);
        for (const float value : f0) {
            EXPECT_NEAR(value, c.expected, 1e-3);
        }
    }
}

TEST(PitchInfluence, AFrameCountsOnlyWhenItsBitsChange) {
    // A shift too small to move the value by one unit in the last place.
    const float score = std::nextafter(200.0f, 300.0f);
    // One float step at 200 Hz is about 0.000015 Hz. Compression 0.1 takes a tenth of it, less
    // than half a step, so the result rounds back to 200 and the frame does not count.
    const PhraseFixture phrase = anchor_run(4, score);
    std::vector<float> f0(4, 200.0f);
    EXPECT_EQ(run(PitchInfluencePlugin(policy(0.1f, {{1, 0.0f}}), 1.0f), phrase, f0), 0u);
    EXPECT_EQ(f0, std::vector<float>(4, 200.0f));
}

TEST(PitchInfluence, NoteCutStopsTheRun) {
    // Frame 1 sounds another authored note: the run is one frame long and
    // fades to nothing; frames 1..3 of the owner run are never shaped.
    PhraseFixture phrase = anchor_run(4, 400.0f);
    (*phrase.frame_notes)[1] = "n2";
    std::vector<float> f0(4, 200.0f);
    // Frames 2 and 3 carry n1 again, but the run does not resume after the cut.
    EXPECT_EQ(run(PitchInfluencePlugin(policy(1.0f, {{1, 1.0f}}), 1.0f), phrase, f0), 0u);
    EXPECT_EQ(f0, std::vector<float>(4, 200.0f));

    // A cut at the first frame leaves nothing to process.
    (*phrase.frame_notes)[0] = "n2";
    EXPECT_EQ(run(PitchInfluencePlugin(policy(1.0f, {{1, 1.0f}}), 1.0f), phrase, f0), 0u);

    // Frames without a note never cut.
    phrase.frame_notes = std::vector<std::optional<std::string>>(4);
    // With no note on the frames the full run is shaped, with neither a cut nor a fade.
    EXPECT_EQ(run(PitchInfluencePlugin(policy(1.0f, {{1, 1.0f}}), 1.0f), phrase, f0), 4u);
}

TEST(PitchInfluence, CutRunFadesOverTheReleaseFrames) {
    auto p = policy(0.0f, {{1, 1.0f}});
    p.envelope.releaseMs = 20.0f;   // 2 frames: also the cut fade length
    // At 10 ms per frame this is 100 frames, far longer than the phrase.
    p.envelope.plateauMs = 1000.0f; // keeps the ordinary release from starting
    PhraseFixture phrase = anchor_run(6, 200.0f);
    (*phrase.frame_notes)[4] = "n2"; // L = 4, cut
    std::vector<float> f0(6, 200.0f);
    // The fade counts back from the last frame before the cut: frame 1 has ease(2/2) = 1, frame 2
    // ease(1/2), frame 3 ease(0), so three frames change.
    EXPECT_EQ(run(PitchInfluencePlugin(p, 1.0f), phrase, f0), 3u);
    EXPECT_NEAR(cents_between(200.0f, f0[0]), 120.0f, 1e-3);
    EXPECT_NEAR(cents_between(200.0f, f0[1]), 120.0f, 1e-3);
    EXPECT_NEAR(cents_between(200.0f, f0[2]), 120.0f * 0.5f, 1e-2); // ease(1/2)
    EXPECT_EQ(f0[3], 200.0f);                                       // ease(0)
    EXPECT_EQ(f0[4], 200.0f);
    EXPECT_EQ(f0[5], 200.0f);
}

TEST(PitchInfluence, ContourFollowsThePositionInTheRun) {
    auto p = policy(0.0f, {});
    p.contours.push_back({.tone = 1, .points = {{0.0f, -1.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}});
    const PhraseFixture phrase = anchor_run(5, 200.0f); // x = 0, .25, .5, .75, 1
    std::vector<float> f0(5, 200.0f);
    // Frames at contour value 0 keep their value.
    EXPECT_EQ(run(PitchInfluencePlugin(p, 0.5f), phrase, f0), 3u);
    // Amount 0.5 makes a contour value of 1 worth 60 cents. Position 0.25 is midway between -1 and
    // 1, giving 0; 0.75 is midway between 1 and 0, giving 30.
    const float expected[] = {-60.0f, 0.0f, 60.0f, 30.0f, 0.0f};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(cents_between(200.0f, f0[i]), expected[i], 1e-3) << i;
    }
}

TEST(PitchInfluence, OnlyEligibleFramesAreShaped) {
    const PitchInfluencePlugin plugin(policy(0.0f, {{1, 1.0f}, {2, 1.0f}}), 1.0f);
    struct Case {
        const char* name;
        score::AcousticRow anchor;
        bool shaped;
    };
    // Tone 257 would become 1 if cut to eight bits, and tone 1 has a contour, so that row shows
    // the range is tested before any narrowing.
    const Case cases[] = {
        {"anchor", row(1, PhoneRole::Anchor), true},
        {"pre", row(1, PhoneRole::Pre), false},
        {"tail", row(1, PhoneRole::Tail), false},
        {"tone below 0", row(-1, PhoneRole::Anchor), false},
        {"tone above 255", row(257, PhoneRole::Anchor), false},
        {"tone without contour", row(3, PhoneRole::Anchor), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseFixture phrase = anchor_run(3, 200.0f);
        (*phrase.rows)[0] = c.anchor;
        std::vector<float> f0(3, 200.0f);
        EXPECT_EQ(run(plugin, phrase, f0), c.shaped ? 3u : 0u);
    }

    // Unvoiced F0 and unvoiced score frames are skipped, the others shaped.
    PhraseFixture phrase = anchor_run(4, 200.0f);
    // Frame scores take precedence over the label's: the label still says 200 Hz, yet frame 1 is
    // skipped for its 0.
    phrase.frame_score_f0 = std::vector<float>{200.0f, 0.0f, 200.0f, 200.0f};
    std::vector<float> f0 = {200.0f, 200.0f, 39.0f, 200.0f};
    // Frame 2 ends the first run; frame 1 of it has no score to go by;
    // frame 3 is a run of its own.
    EXPECT_EQ(run(plugin, phrase, f0), 2u);
    // The contour alone moves frames 0 and 3, since compression is 0 and the F0 already equals the
    // score.
    EXPECT_NE(f0[0], 200.0f);
    EXPECT_EQ(f0[1], 200.0f);
    EXPECT_EQ(f0[2], 39.0f);
    EXPECT_NE(f0[3], 200.0f);
}

} // namespace
} // namespace engine::hooks
