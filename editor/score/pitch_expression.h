// A note's own pitch curve and vibrato.
#pragma once

#include <optional>
#include <vector>

namespace editor::score {

struct PitchPoint {
    float position = 0.0f; // fraction 0..1 of the note's duration
    float cents = 0.0f;    // offset from the note's MIDI pitch, 100 cents a semitone

    friend bool operator==(const PitchPoint&, const PitchPoint&) = default;
};

struct VibratoSettings {
    float depth_cents = 0.0f; // peak offset in cents
    float rate_hz = 0.0f;     // cycles per second
    float delay = 0.0f;       // seconds from the note's start before the vibrato fades in
    float fade_in = 0.0f;     // seconds over which the depth grows linearly to full

    friend bool operator==(const VibratoSettings&, const VibratoSettings&) = default;
};

struct PitchExpression {
    std::vector<PitchPoint> points; // in any order
    std::optional<VibratoSettings> vibrato;

    // The curve's offset in cents at a fraction of the note: the first point's
    // value before it, the last point's after it, linear between neighbours,
    // 0 without points or at a NaN position.
    float cents_at(float position) const;

    friend bool operator==(const PitchExpression&, const PitchExpression&) = default;
};

} // namespace editor::score
