/*
 * Checks how timing labels become frames: labels are grouped into phrases, durations are rounded
 * to boundaries of 100,000 units (10 ms), phrases are mapped onto those boundaries, and frames are
 * assigned back to labels. The geometry works on integer 100 ns units and the alignment on float
 * seconds, so the last test makes sure that both agree on the length of a track.
 */
#include "engine/score/frames.h"
#include "engine/score/phone_set.h"
#include "engine/score/phrases.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using engine::score::Label;
using engine::score::Phrase;

namespace {

// The default span is exactly one frame long. The phoneme must be in the phone set, since the
// lookup is dereferenced unchecked.
Label label(std::string_view phoneme, std::int64_t start = 0, std::int64_t end = 100'000) {
    Label l;
    l.phoneme = *engine::score::phone_set_index(phoneme);
    l.start = start;
    l.end = end;
    return l;
}

// All these labels share the span 0..100,000, so the phrase cases differ only in their phonemes.
std::vector<Label> labels_of(std::initializer_list<std::string_view> phonemes) {
    std::vector<Label> out;
    for (std::string_view p : phonemes) {
        out.push_back(label(p));
    }
    return out;
}

// Labels laid end to end with the given durations in 100 ns units.
std::vector<Label> with_durations(std::initializer_list<std::int64_t> durations) {
    std::vector<Label> out;
    std::int64_t at = 0;
    for (std::int64_t d : durations) {
        out.push_back(label("a", at, at + d));
        at += d;
    }
    return out;
}

} // namespace

// A phrase is a half-open range of labels and a flag that is true when it holds anything besides
// pauses and breaths. A breath belongs to the sounding phrase it ends, so a, br, br, k is cut
// after the second breath. A breath with no sound before it joins the silence: pau, br, pau stays
// one silent phrase.
TEST(InferencePhrases, CutsAtPausesResumptionsAndBreaths) {
    struct Case {
        std::vector<Label> labels;
        std::vector<Phrase> expected;
    };
    const std::vector<Case> cases = {
        {labels_of({"pau", "a", "k", "a", "br", "a", "pau", "sil"}),
         {{0, 1, false}, {1, 5, true}, {5, 6, true}, {6, 8, false}}},
        {labels_of({"br", "a"}), {{0, 1, false}, {1, 2, true}}},
        {labels_of({"pau", "br", "pau"}), {{0, 3, false}}},
        {labels_of({"a", "br"}), {{0, 2, true}}},
        {labels_of({"a", "br", "br", "k"}), {{0, 3, true}, {3, 4, true}}},
        {labels_of({"a", "br", "pau", "a"}), {{0, 2, true}, {2, 3, false}, {3, 4, true}}},
        {labels_of({"a", "k", "a"}), {{0, 3, true}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::score::inference_phrases(c.labels), c.expected);
    }
}

// Rounding applies to the running total, not to each label. For 149,999 and 1, the totals 149,999
// and 150,000 give boundaries 1 and 2, whereas rounding each label alone would give one frame in
// all. Only durations enter the total, so gaps and negative start times do not matter.
TEST(FrameGeometry, RoundsCumulativeDurationsHalfUp) {
    struct Case {
        std::vector<Label> labels;
        std::vector<std::size_t> boundaries;
    };
    const std::vector<Case> cases = {
        {with_durations({49'999, 50'000}), {0, 0, 1}},
        {with_durations({50'000}), {0, 1}},
        {with_durations({149'999, 1}), {0, 1, 2}},
        {{label("a", 0, 100'000), label("a", 500'000, 600'000)}, {0, 1, 2}}, // the gap does not count
        {{label("a", -300'000, -200'000)}, {0, 1}},
    };
    for (const Case& c : cases) {
        auto geometry = engine::score::frame_geometry(c.labels);
        ASSERT_TRUE(geometry) << geometry.error().message();
        EXPECT_EQ(geometry->boundaries, c.boundaries);
        EXPECT_EQ(geometry->frames, c.boundaries.back());
    }
}

// The overflow cases stop at three different steps. From min to max the subtraction itself
// overflows. A first label of max - 50,000 leaves just enough room for the half frame added in
// rounding, and the next 50,001 takes the total to max + 1. A single label of length max adds up,
// but has no room for that half frame.
TEST(FrameGeometry, Failures) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::vector<Label> labels;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {with_durations({49'999}), "invalid timing: labels produce no acoustic frames"},
        {{}, "invalid timing: labels produce no acoustic frames"},
        {{label("a", 10, 10)}, "invalid timing: frame geometry requires positive label durations"},
        {{label("a", 10, 5)}, "invalid timing: frame geometry requires positive label durations"},
        {{label("a", min, max)}, "arithmetic overflow while computing frame geometry duration"},
        {{label("a", 0, max - 50'000), label("a", 0, 50'001)},
         "arithmetic overflow while accumulating frame geometry duration"},
        {{label("a", 0, max)}, "arithmetic overflow while rounding frame ticks"},
    };
    for (const Case& c : cases) {
        auto geometry = engine::score::frame_geometry(c.labels);
        ASSERT_FALSE(geometry) << c.expected;
        EXPECT_EQ(geometry.error().message(), c.expected);
    }
}

TEST(PhraseFrames, EachPhraseCoversItsLabelsFramesCutToTheTrack) {
    // pau 49,999 | a 150,000, a 49,999 | pau 100,000: boundaries 0, 0, 2, 2, 3.
    std::vector<Label> labels = with_durations({49'999, 150'000, 49'999, 100'000});
    // with_durations makes every label a vowel; turning the outer two into pauses yields three
    // phrases.
    labels[0].phoneme = *engine::score::phone_set_index("pau");
    labels[3].phoneme = *engine::score::phone_set_index("pau");
    const auto geometry = engine::score::frame_geometry(labels);
    ASSERT_TRUE(geometry) << geometry.error().message();
    const auto phrases = engine::score::inference_phrases(labels);
    ASSERT_EQ(phrases, (std::vector<Phrase>{{0, 1, false}, {1, 3, true}, {3, 4, false}}));
    struct Case {
        engine::score::FrameGeometry geometry;
        Phrase phrase;
        std::size_t lo, hi;
        bool empty;
    };
    const std::vector<Case> cases = {
        {*geometry, phrases[0], 0, 0, true}, // a label shorter than half a frame covers none
        {*geometry, phrases[1], 0, 2, false},
        {*geometry, phrases[2], 2, 3, false},
        // A track shorter than the boundaries: the end is cut to it, and a
        // phrase that starts at or past it is empty.
        {{{0, 3, 5, 9}, 5}, {1, 3, true}, 3, 5, false},
        {{{0, 3, 5, 9}, 5}, {2, 3, true}, 5, 5, true},
    };
    // A phrase starts at the boundary of its first label and ends at the boundary of its end
    // index, cut to the frame count. For labels 1..3 on boundaries 0, 3, 5, 9 with 5 frames, that
    // is 3 to min(9, 5) = 5.
    for (const Case& c : cases) {
        const engine::score::PhraseFrames frames = engine::score::phrase_frames(c.geometry, c.phrase);
        EXPECT_EQ(frames.lo, c.lo);
        EXPECT_EQ(frames.hi, c.hi);
        EXPECT_EQ(frames.empty(), c.empty);
        EXPECT_EQ(frames.count(), c.hi - c.lo);
    }
}

// A label that ends before it starts is accepted here, unlike in frame_geometry: from 10 to 0
// gives -10 units, or -0.000001 s. Only a difference that does not fit 64 bits fails.
TEST(LabelDurations, SecondsWithoutSignCheck) {
    auto durations =
        engine::score::label_durations(std::vector<Label>{label("a", 0, 200'000), label("a", 10, 0)});
    ASSERT_TRUE(durations);
    EXPECT_EQ(*durations, (std::vector<float>{0.02f, -0.000001f}));
    auto overflow = engine::score::label_durations(
        std::vector<Label>{label("a", std::numeric_limits<std::int64_t>::min(), 1)});
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message(), "arithmetic overflow while computing label duration");
    EXPECT_TRUE(engine::score::label_durations({})->empty());
}

// Label numbers count from 1. Without a frame count the length comes from the durations: three
// labels of 4 ms make 12 ms, one frame, and it goes to label 2, whose 4..8 ms hold the frame's
// middle at 5 ms.
TEST(FrameAlignment, MapsFramesToLabelNumbers) {
    struct Case {
        std::vector<float> durations;
        std::optional<std::size_t> frames;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {{0.02f, 0.03f}, std::nullopt, {1, 1, 2, 2, 2}},
        {{0.02f, 0.03f}, 7, {1, 1, 2, 2, 2, 2, 2}}, // extra frames take the last label
        {{0.02f, 0.03f, 0.01f}, 3, {1, 1, 2}},      // labels past the end cover nothing
        {{0.004f, 0.004f, 0.004f}, std::nullopt, {2}},
    };
    for (const Case& c : cases) {
        auto alignment = engine::score::frame_alignment(c.durations, c.frames);
        ASSERT_TRUE(alignment) << alignment.error().message();
        EXPECT_EQ(*alignment, c.expected);
    }
}

// Giving a frame count does not bypass the duration check, as the NaN case with 5 frames shows.
// Each 3e38 is a finite float and passes that check, but the sum is far beyond what a frame count
// can hold.
TEST(FrameAlignment, Failures) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> durations;
        std::optional<std::size_t> frames;
        std::string expected;
    };
    const std::string positive = "invalid timing: frame alignment requires positive finite durations";
    const std::vector<Case> cases = {
        {{}, std::nullopt, positive},
        {{0.01f, 0.0f}, std::nullopt, positive},
        {{-0.01f}, std::nullopt, positive},
        {{inf}, std::nullopt, positive},
        {{nan}, 5, positive},
        {{0.01f}, 0, "invalid timing: labels produce no acoustic frames"},
        {{0.004f}, std::nullopt, "invalid timing: labels produce no acoustic frames"},
        {{3e38f, 3e38f}, std::nullopt, "arithmetic overflow while converting frame count"},
    };
    for (const Case& c : cases) {
        auto alignment = engine::score::frame_alignment(c.durations, c.frames);
        ASSERT_FALSE(alignment) << c.expected;
        EXPECT_EQ(alignment.error().message(), c.expected);
    }
}

// The total of 501,233 units rounds to 5 frames. The first three labels end at 423,456, which
// rounds to boundary 4, so the fifth frame is left for label 4.
TEST(FrameAlignment, AgreesWithGeometryOnTheLength) {
    const auto labels = with_durations({123'456, 49'999, 250'001, 77'777});
    auto geometry = engine::score::frame_geometry(labels);
    auto durations = engine::score::label_durations(labels);
    ASSERT_TRUE(geometry && durations);
    auto alignment = engine::score::frame_alignment(*durations, geometry->frames);
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->size(), geometry->frames);
    EXPECT_EQ(alignment->back(), 4);
}
