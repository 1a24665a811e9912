// Where the playhead is while audition plays: the time since playback
// started, held to the end of the score or of the longest loaded audio.
#pragma once

#include "editor/score/score_document.h"

#include <cstdint>

namespace editor::ui {

// The score's end for playback: the last note end (`last_end_tick`, 0
// without notes), at least 16 quarter notes.
std::uint32_t playback_end_tick(const score::ScoreDocument& document, std::uint32_t last_end_tick);

struct PlaybackFollow {
    double playhead_tick = 0;
    double end_seconds = 0; // the later of the score's end and the audio's
    bool finished = false;  // the position reached the end
};

// The playhead for a play position in seconds, `last_end_tick` the last
// note end. The audio's length counts
// when both `total_frames` and `sample_rate` are non-zero. The playhead
// stops at the score's end tick even while longer audio plays on.
PlaybackFollow follow_playback(const score::ScoreDocument& document, std::uint32_t last_end_tick,
                               double position_seconds, std::uint64_t total_frames,
                               std::uint32_t sample_rate);

// The frame at which finished playback rests: round(max(seconds, 0) x rate),
// saturated to the 64-bit range.
std::uint64_t resting_frame(double end_seconds, std::uint32_t sample_rate);

} // namespace editor::ui
