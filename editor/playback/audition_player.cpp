/*
 * Starts the control thread for audio output and steers it through a command channel and shared
 * atomics. Opening resolves the host, creates the atomics and channels, starts the thread and
 * waits for one startup message, which carries either the sample rate and meters or an error.
 * Afterwards set_tracks and stop change the atomics first and queue their command second.
 */
#include "editor/playback/audition_player.h"

#include "base/numeric.h"
#include "editor/diagnostics/panic.h"
#include "editor/playback/output_hosts.h"
#include "editor/playback/playback_thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace editor::playback {

std::expected<AuditionPlayer, PlaybackError> AuditionPlayer::open(const AudioOutputConfig& config) {
    auto host = host_for_name(config.host);
    if (!host) {
        return std::unexpected(host.error());
    }
    return open_on(std::move(*host), config.device);
}

std::expected<AuditionPlayer, PlaybackError>
AuditionPlayer::open_on(std::shared_ptr<const audio_output::OutputHost> host, std::string_view device,
                        base::MonotonicNow now) {
    AuditionPlayer player;
    player.position = std::make_shared<std::atomic<std::uint64_t>>(0);
    player.playing = std::make_shared<std::atomic<bool>>(false);
    player.total_frames = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto [command_sender, command_receiver] = base::make_channel<PlaybackCommand>();
    auto [startup_sender, startup_receiver] = base::make_bounded_channel<StartupMessage>(1);
    player.commands = std::move(command_sender);
    // The atomics are shared with the thread, while the command receiver and the startup sender
    // move to it entirely.
    PlaybackThreadStart start{
        std::move(host), std::string(device), std::move(now),      std::move(command_receiver),
        player.position, player.playing,      player.total_frames, std::move(startup_sender)};
    try {
        player.thread = std::thread([start = std::move(start)]() mutable {
            diagnostics::run_thread_entry(kPlaybackThreadName,
                                          [&start] { run_playback_thread(std::move(start)); });
        });
    } catch (const std::system_error& e) {
        // No thread was started, so the player's destructor has nothing to join.
        return std::unexpected(PlaybackError{PlaybackError::Kind::ThreadFailed, e.what()});
    }
    std::optional<StartupMessage> message = startup_receiver.recv();
    // An empty message means the thread ended without reporting; a message without a value carries
    // the reason the stream failed.
    if (!message || !*message) {
        // The thread has sent its last word: it is ending.
        player.commands = {};
        // Once joined here, the thread is not joined again by the destructor that runs on return.
        player.thread.join();
        if (!message) {
            return std::unexpected(PlaybackError{PlaybackError::Kind::StartupExited});
        }
        return std::unexpected(message->error());
    }
    player.sample_rate = (*message)->sample_rate;
    player.meters = (*message)->meters;
    return player;
}

AuditionPlayer::~AuditionPlayer() {
    (void)commands.send(command::Shutdown{});
    // A moved-from player holds no thread, so the join is skipped.
    if (thread.joinable()) {
        thread.join();
    }
}

void AuditionPlayer::set_tracks(std::vector<TrackBuffer> tracks) {
    // Clearing the flag first lets the mixing callback fade out without waiting for the thread to
    // reach the command.
    playing->store(false);
    (void)commands.send(command::SetTracks{std::move(tracks)});
}

void AuditionPlayer::stop() {
    playing->store(false);
    // A callback already running advances by compare-and-exchange from the position it read, so
    // one that began at a nonzero position cannot overwrite this 0.
    position->store(0);
    (void)commands.send(command::Stop{});
}

std::uint64_t total_length(const std::vector<TrackBuffer>& buffers) {
    std::uint64_t total = 0;
    for (const TrackBuffer& buffer : buffers) {
        const std::size_t count = buffer.samples ? buffer.samples->size() : 0;
        // Integer division drops an incomplete last frame: 5 samples in 2 channels count as 2
        // frames. A channel count of 0 is treated as 1.
        const std::uint64_t frames = count / std::max<std::size_t>(buffer.channels, 1);
        std::uint64_t end = 0;
        if (buffer.start_frame < 0) {
            // Subtracting as unsigned gives the magnitude even of the most negative start, which
            // has no signed counterpart. With 1000 frames, a start of -300 ends at 700; with 200
            // frames it ends at 0.
            const std::uint64_t skipped = 0 - static_cast<std::uint64_t>(buffer.start_frame);
            end = frames > skipped ? frames - skipped : 0;
        } else {
            // Saturating keeps a very late start from wrapping round to a small total.
            end = base::saturating_add(frames, static_cast<std::uint64_t>(buffer.start_frame));
        }
        total = std::max(total, end);
    }
    return total;
}

} // namespace editor::playback
