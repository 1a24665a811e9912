/*
 * Pins down what the render types accept and refuse, down to the exact error texts.
 * MelTrack::create and require_length check one stage's size, Render::from_stages then checks that
 * the stages agree on the frame count, and regenerate_f0_from_cursor splices two pitch tracks. The
 * remaining tests cover the error that wraps a failed phrase and the flag that copies of a
 * cancellation token share. Messages are compared as whole strings, so rewording an error breaks
 * these tests.
 */
#include "engine/output/cancellation.h"
#include "engine/output/render.h"
#include "engine/output/render_observer.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using engine::output::MelTrack;
using engine::output::Render;
using engine::output::WaveformTrack;
using engine::score::Score;

namespace {

// One label line from 0 to 10000000, in units of 100 ns, hence one second and a single label.
engine::score::Score one_second_score() {
    return engine::score::Score::parse_lab_from("0 10000000 x-a+y/E:C4]", "input").value();
}

} // namespace

// A frame holds 100 values, so 12 frames need 1200.
TEST(MelTrack, ValueCountMustMatchTheFrames) {
    auto ok = MelTrack::create(base::FloatArray(1200, 0.5f), 12);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->frames, 12u);
    EXPECT_EQ(ok->values.size(), 1200u);

    auto short_track = MelTrack::create(base::FloatArray(1100, 0.0f), 12);
    ASSERT_FALSE(short_track);
    EXPECT_EQ(short_track.error().message(), "melspec output shape mismatch: expected 1200, got 1100");

    // Max / 50 frames times 100 values is about twice what size_t holds. The overflow is reported
    // rather than a mismatch with the empty values.
    auto huge = MelTrack::create({}, std::numeric_limits<std::size_t>::max() / 50);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "arithmetic overflow while validating complete mel track");

    EXPECT_TRUE(engine::output::require_length("vocoder", 480, 480));
    EXPECT_EQ(engine::output::require_length("vocoder", 470, 480).error().message(),
              "vocoder output shape mismatch: expected 480, got 470");
}

TEST(Render, StagesMustAgreeOnTheFrameCount) {
    // 100 frames everywhere: 100 pitch values, 100 * 100 mel values and 48'000 samples, which is
    // 480 a frame.
    auto render = Render::from_stages(one_second_score(), std::vector<float>(100, 220.0f),
                                      *MelTrack::create(base::FloatArray(10'000, 0.0f), 100),
                                      WaveformTrack{std::vector<float>(48'000), 100});
    ASSERT_TRUE(render);
    EXPECT_EQ(render->f0.size(), 100u);
    EXPECT_EQ(render->mel.size(), 10'000u);
    EXPECT_EQ(render->waveform.size(), 48'000u);
    EXPECT_EQ(render->score.labels().size(), 1u);

    const std::string mismatch = "invalid timing: staged artifacts have different frame counts";
    // Pitch and waveform agree on 99 and only the mel differs; the next case has only the waveform
    // differ. Together they fail if either comparison is dropped.
    EXPECT_EQ(Render::from_stages(one_second_score(), std::vector<float>(99), *MelTrack::create({}, 0),
                                  WaveformTrack{{}, 99})
                  .error()
                  .message(),
              mismatch);
    EXPECT_EQ(Render::from_stages(one_second_score(), std::vector<float>(1),
                                  *MelTrack::create(base::FloatArray(100, 0.0f), 1), WaveformTrack{{}, 2})
                  .error()
                  .message(),
              mismatch);
}

TEST(PhraseError, WrapsTheCause) {
    // The three numbers come back in the message as the phrase and its range, while the cause
    // stays reachable through source() and is not part of the text.
    const engine::Error error =
        engine::output::phrase_error(2, 7, 12, engine::Error{engine::Error::Cancelled{}});
    EXPECT_EQ(error.message(), "failed to render phrase 2 (7..12)");
    const auto source = error.source();
    ASSERT_TRUE(std::holds_alternative<const engine::Error*>(source));
    EXPECT_EQ(std::get<const engine::Error*>(source)->message(), "render cancelled");
}

// Values before the cursor come from the selected track and the rest from the predicted one. With
// cursor 2 that is 100, 110 and then 220, -0.0. Negative zero passes as non-negative.
TEST(RegenerateF0, CombinesAtTheCursor) {
    const std::vector<float> selected = {100.0f, 110.0f, 0.0f, 130.0f};
    const std::vector<float> predicted = {200.0f, 210.0f, 220.0f, -0.0f};
    struct Case {
        std::size_t cursor;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {0, predicted},
        {2, {100.0f, 110.0f, 220.0f, -0.0f}},
        {4, selected},
    };
    for (const Case& c : cases) {
        auto combined = engine::output::regenerate_f0_from_cursor(selected, predicted, c.cursor);
        ASSERT_TRUE(combined);
        EXPECT_EQ(*combined, c.expected) << c.cursor;
    }
    // A cursor equal to the length, 4, is valid and keeps the whole selection; 5 is refused, and
    // so are tracks of unequal length.
    const std::string cover = "invalid timing: F0 regeneration must cover the complete track";
    const std::string complete = "invalid timing: F0 regeneration requires complete non-negative tracks";
    EXPECT_EQ(engine::output::regenerate_f0_from_cursor(selected, predicted, 5).error().message(), cover);
    EXPECT_EQ(engine::output::regenerate_f0_from_cursor(selected, std::span(predicted).first(3), 0)
                  .error()
                  .message(),
              cover);
    std::vector<float> negative = selected;
    negative[3] = -1.0f; // even after the cursor, where it would not be used
    EXPECT_EQ(engine::output::regenerate_f0_from_cursor(negative, predicted, 0).error().message(), complete);
    // With cursor 4 nothing of the predicted track would be used, yet its NaN is still refused.
    std::vector<float> nan = predicted;
    nan[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(engine::output::regenerate_f0_from_cursor(selected, nan, 4).error().message(), complete);
    EXPECT_TRUE(engine::output::regenerate_f0_from_cursor({}, {}, 0)->empty());
}

TEST(CancellationToken, CopiesShareOneFlag) {
    engine::output::CancellationToken token;
    const engine::output::CancellationToken copy = token;
    EXPECT_FALSE(copy.is_set());
    // The thread sets the flag through its own const copy; joining it first orders that write
    // before the read below.
    std::thread reader([copy] { copy.set(); });
    reader.join();
    EXPECT_TRUE(token.is_set());
    EXPECT_FALSE(engine::output::CancellationToken{}.is_set());
}
