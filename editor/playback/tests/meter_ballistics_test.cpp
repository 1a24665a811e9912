/*
 * Checks how meter levels follow peaks: the audio side raises a peak cell, and each tick takes the
 * peak, which resets the cell, and shows the larger of it and the decayed level. Time is passed in
 * by the tests, so the decay can be computed exactly from the tick intervals. A peak is seen by
 * one tick only, so a level holds up only while new peaks arrive.
 */
#include "editor/playback/meter_ballistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace editor::playback {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const steady_clock::time_point kStart{std::chrono::seconds(1000)};

TEST(MeterBallistics, APeakShowsAtOnceThenFallsWithTheFrameInterval) {
    auto meters = make_peak_meters({});
    MeterBallistics m;
    // Raised only once, so the later ticks find an empty cell and show pure decay.
    raise_peak(meters->voices[2], 0.5f);
    m.tick(meters.get(), kStart); // the first tick counts as 1/60 s
    EXPECT_EQ(m.levels[2], 0.5f);
    struct Step {
        steady_clock::duration after;
        float seconds; // the interval it counts as
    };
    const std::vector<Step> steps{
        {std::chrono::microseconds(16667), 0.016667f},
        {std::chrono::seconds(1), 0.1f},   // clamped from above
        {milliseconds(1), 1.0f / 240.0f},  // clamped from below
        {-milliseconds(5), 1.0f / 240.0f}, // a clock that went back counts as 0, then 1/240
    };
    float expected = 0.5f;
    steady_clock::time_point now = kStart;
    for (const Step& step : steps) {
        now += step.after;
        m.tick(meters.get(), now);
        // Decay is exponential in time. The one-second step counts as 0.1 s and so multiplies the
        // level by e^-1.2, about 0.30, not by e^-12.
        expected *= std::exp(-12.0f * step.seconds);
        EXPECT_NEAR(m.levels[2], expected, 1e-6f);
    }
    // The last tick is stored as given, even after the clock went back.
    EXPECT_EQ(m.last_tick, now);
}

// A peak replaces the level only if it is greater. At the second tick 0.5 equals the level, which
// decays to 0.409; at the third 0.5 is greater again and shows.
TEST(MeterBallistics, ASteadyPeakEqualToTheLevelAlternatesWithItsDecay) {
    auto meters = make_peak_meters({});
    MeterBallistics m;
    steady_clock::time_point now = kStart;
    const float decay = std::exp(-12.0f / 60.0f);
    std::vector<float> shown;
    for (int frame = 0; frame < 4; ++frame) {
        raise_peak(meters->master, 0.5f);
        m.tick(meters.get(), now);
        shown.push_back(m.master);
        now += std::chrono::nanoseconds(16'666'667);
    }
    EXPECT_EQ(shown[0], 0.5f);
    EXPECT_NEAR(shown[1], 0.5f * decay, 1e-6f);
    EXPECT_EQ(shown[2], 0.5f);
    EXPECT_NEAR(shown[3], 0.5f * decay, 1e-6f);
    // Every peak was taken: the cells are back at zero.
    EXPECT_EQ(peak_value(meters->master), 0.0f);
}

TEST(MeterBallistics, LevelsFallToZeroBelowTheFloorWithOrWithoutMeters) {
    for (bool with_meters : {true, false}) {
        auto meters = make_peak_meters({});
        MeterBallistics m;
        raise_peak(meters->voices[15], 0.5f);
        raise_peak(meters->master, 0.25f);
        // This tick has meters in both variants, because it must pick up the raised peaks. Only
        // the later ones may go without.
        m.tick(meters.get(), kStart);
        steady_clock::time_point now = kStart;
        int frames = 0;
        // The frame limit keeps a level that does not reach zero from looping for ever.
        while (m.levels[15] > 0.0f && frames < 1000) {
            now += milliseconds(100);
            m.tick(with_meters ? meters.get() : nullptr, now);
            ++frames;
            if (m.levels[15] > 0.0f) {
                EXPECT_GE(m.levels[15], 1e-5f);
            }
        }
        // 0.5 e^(-1.2 n) drops below 1e-5 at n = 10.
        EXPECT_EQ(frames, 10) << with_meters;
        EXPECT_EQ(m.master, 0.0f);
    }
}

TEST(MeterBallistics, TakingAPeakResetsItsCellAndLaterRaisesShowNextFrame) {
    auto meters = make_peak_meters({"reference-0"});
    raise_peak(meters->voices[0], 0.3f);
    raise_peak(meters->voices[0], 0.2f); // a smaller raise keeps the larger peak
    // Taking returns the largest raise since the last take, not the latest, and leaves zero.
    EXPECT_EQ(take_peak(meters->voices[0]), 0.3f);
    EXPECT_EQ(take_peak(meters->voices[0]), 0.0f);
    raise_peak((*meters->others)[0].peak, 0.7f);
    EXPECT_EQ((*meters->others)[0].id, "reference-0");
    EXPECT_EQ(peak_value((*meters->others)[0].peak), 0.7f);
}

} // namespace
} // namespace editor::playback
