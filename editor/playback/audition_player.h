// The audition player: the handle the application holds, a control thread
// "velmora-playback" that owns the output stream and keeps the play clock,
// and the shared atomics (position, playing, total length) and snapshots
// (audio, meters) through which the GUI, that thread and the mixing callback
// meet without locks.
//
//   auto player = AuditionPlayer::open({.host = "default", .device = ""});
//   player->set_tracks(std::move(tracks));
//   player->commands.send(command::Play{0, base::MonotonicClock::now()});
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
#include <string_view>
#include <thread>
#include <vector>

namespace editor::playback {

inline constexpr const char* kPlaybackThreadName = "velmora-playback";

struct AudioOutputConfig {
    std::string host;   // "", "default" or "alsa" (any case): the ALSA host
    std::string device; // blank: the host's default output device
};

class AuditionPlayer {
public:
    // Opens the configured device and starts the control thread; blocks until
    // the stream plays or has failed.
    static std::expected<AuditionPlayer, PlaybackError> open(const AudioOutputConfig& config);
    // The same on a given host, with the play clock reading `now` (the
    // monotonic clock when empty).
    static std::expected<AuditionPlayer, PlaybackError>
    open_on(std::shared_ptr<const audio_output::OutputHost> host, std::string_view device,
            base::MonotonicNow now = {});

    AuditionPlayer(AuditionPlayer&&) noexcept = default;
    AuditionPlayer& operator=(AuditionPlayer&&) = delete;
    // Sends Shutdown and waits for the control thread.
    ~AuditionPlayer();

    // Stops playing and hands the thread a new track list, which it resamples
    // to the device rate; the thread rewinds to 0.
    void set_tracks(std::vector<TrackBuffer> tracks);
    // Stops playing and rewinds to 0.
    void stop();

    base::Sender<PlaybackCommand> commands;
    SharedPosition position; // device frames
    SharedFlag playing;
    SharedPosition total_frames; // end of the longest track, device frames
    SharedMetersSlot meters;
    std::thread thread;
    std::uint32_t sample_rate = 0; // the device's, Hz

private:
    AuditionPlayer() = default;
};

// Frames of the loaded tracks: the largest end of a buffer (start frame plus
// its frame count; a negative start skips frames); 0 without buffers.
std::uint64_t total_length(const std::vector<TrackBuffer>& buffers);

} // namespace editor::playback
