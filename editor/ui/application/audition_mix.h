// The mixer entries that audition plays the tracks with: a voice track
// follows its cast's gain, constant-power pan, mute and solo; every other
// track plays at unity gain.
#pragma once

#include "editor/playback/track_buffer.h"
#include "editor/playback/track_mix.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace editor::ui {

// N of a track id "voice-N", N read as an unsigned 8-bit number (an
// optional "+" then ASCII digits only) in 1..255; none for any other id.
std::optional<std::uint8_t> voice_number_of_track(std::string_view track_id);

// Left and right gain of a cast: pan clamped to -1..1, angle (pan + 1) x
// pi/4, gain x cos and gain x sin of it.
playback::TrackMix voice_track_mix(const score::VocalCast& cast);

// One entry per audition track, in order (voice N takes the cast of channel
// min(N - 1, 15)), followed by `extra`, the entries that came with the
// stems.
std::vector<playback::TrackMix> audition_mix_entries(const score::ScoreDocument& document,
                                                     std::span<const playback::TrackBuffer> tracks,
                                                     std::span<const playback::TrackMix> extra);

} // namespace editor::ui
