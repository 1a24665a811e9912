/*
 * Turns a play position into a playhead tick, an end time and a finished flag, and an end time
 * into a frame number. The end tick is found first, because both the end time and the playhead's
 * limit depend on it.
 */
#include "editor/ui/application/playback_follow.h"

#include "base/numeric.h"
#include "editor/score/tempo_map.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

std::uint32_t playback_end_tick(const score::ScoreDocument& document, std::uint32_t last_end_tick) {
    // At 480 ticks per quarter the minimum is 7680; the saturating product keeps a huge ppq from
    // wrapping to a small end.
    return std::max(base::saturating_mul<std::uint32_t>(16, document.ppq), last_end_tick);
}

PlaybackFollow follow_playback(const score::ScoreDocument& document, std::uint32_t last_end_tick,
                               double position_seconds, std::uint64_t total_frames,
                               std::uint32_t sample_rate) {
    const std::uint32_t end_tick = playback_end_tick(document, last_end_tick);
    PlaybackFollow follow;
    follow.end_seconds = score::tick_to_seconds(document.ppq, document.tempo_map, end_tick);
    if (total_frames != 0 && sample_rate != 0) {
        follow.end_seconds = std::max(follow.end_seconds,
                                      static_cast<double>(total_frames) / static_cast<double>(sample_rate));
    }
    const double shown = std::min(position_seconds, follow.end_seconds);
    const double tick = score::seconds_to_tick(document.ppq, document.tempo_map, shown);
    // The time limit may be the audio's end, past the score, so the tick needs its own limit.
    follow.playhead_tick = std::min(tick, static_cast<double>(end_tick));
    follow.finished = position_seconds >= follow.end_seconds;
    return follow;
}

std::uint64_t resting_frame(double end_seconds, std::uint32_t sample_rate) {
    // 1.5 s at 44100 gives frame 66150; a negative time gives 0.
    return base::saturating_cast<std::uint64_t>(std::round(std::max(end_seconds, 0.0) * sample_rate));
}

} // namespace editor::ui
