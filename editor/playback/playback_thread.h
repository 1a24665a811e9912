// The control thread of the audition player: opens the device's stream,
// reports its start, then runs the command loop with the play clock until
// Shutdown or until every sender is gone.
#pragma once

#include "base/channel.h"
#include "base/monotonic_clock.h"
#include "editor/audio_output/output_host.h"
#include "editor/playback/output_mix.h"
#include "editor/playback/playback_command.h"
#include "editor/playback/playback_error.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace editor::playback {

// The thread's one start-up message.
struct PlaybackStarted {
    std::uint32_t sample_rate = 0;
    SharedMetersSlot meters;
};
using StartupMessage = std::expected<PlaybackStarted, PlaybackError>;

struct PlaybackThreadStart {
    std::shared_ptr<const audio_output::OutputHost> host;
    std::string device;
    base::MonotonicNow now;
    base::Receiver<PlaybackCommand> commands;
    SharedPosition position;
    SharedFlag playing;
    SharedPosition total_frames;
    base::Sender<StartupMessage> startup;
};

// The body of "velmora-playback".
void run_playback_thread(PlaybackThreadStart start);

// The play clock's correction, given the anchor and now: the expected frame,
// which ends playback at or past `total` and replaces a position lagging it
// by more than rate/32 frames.
std::uint64_t expected_frame(std::uint64_t anchor_frame, base::MonotonicClock::duration elapsed,
                             std::uint32_t rate);

} // namespace editor::playback
