/*
 * Each tick turns the time since the previous one into a decay factor and applies it to every
 * level that no higher peak replaces. Taking a peak resets its shared cell, so two instances
 * ticking on the same meters would split the peaks between them.
 */
#include "editor/playback/meter_ballistics.h"

#include "base/monotonic_clock.h"

#include <algorithm>
#include <cmath>

namespace editor::playback {

namespace {

constexpr float kFirstTick = 1.0f / 60.0f;
constexpr float kShortestTick = 1.0f / 240.0f;
constexpr float kLongestTick = 0.1f;
constexpr float kSilent = 1e-5f;

void fall(float& level, float decay) {
    level *= decay;
    // Decay alone only approaches zero, so a tiny level is snapped to 0.
    if (level < kSilent) {
        level = 0.0f;
    }
}

// A peak above the shown level shows; otherwise the level falls, even below
// the peak.
void follow(float& level, float peak, float decay) {
    if (peak > level) {
        level = peak;
    } else {
        fall(level, decay);
    }
}

} // namespace

void MeterBallistics::tick(const PeakMeters* meters) {
    tick(meters, base::MonotonicClock::now());
}

void MeterBallistics::tick(const PeakMeters* meters, base::MonotonicInstant now) {
    float dt = kFirstTick;
    if (last_tick) {
        const auto elapsed = now - *last_tick;
        dt = elapsed.count() < 0 ? 0.0f : std::chrono::duration<float>(elapsed).count();
    }
    // At 60 ticks a second the factor is e^(-0.2), about 0.82; after a long pause the cap of 0.1 s
    // still leaves about 0.30 of the level.
    dt = std::clamp(dt, kShortestTick, kLongestTick);
    last_tick = now;
    const float decay = std::exp(-12.0f * dt);
    if (meters == nullptr) {
        for (float& level : levels) {
            fall(level, decay);
        }
        fall(master, decay);
        return;
    }
    for (std::size_t c = 0; c < kVoiceChannels; ++c) {
        follow(levels[c], take_peak(meters->voices[c]), decay);
    }
    follow(master, take_peak(meters->master), decay);
}

} // namespace editor::playback
