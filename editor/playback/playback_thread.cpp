/*
 * Opens the output device, starts its stream and then applies GUI commands one at a time until
 * told to stop. Commands reach the audio callback through shared state: whole snapshots swapped
 * into the audio and meter slots, and atomics for position, playing and length. Replaced snapshots
 * are parked in `retired`, which the loop clears out between commands. During playback an anchor
 * pairs a frame with a time, and the loop wakes every few milliseconds to compare the position
 * with the one the clock predicts.
 */
#include "editor/playback/playback_thread.h"

#include "base/numeric.h"
#include "base/white_space.h"
#include "editor/playback/audition_player.h"
#include "editor/playback/prepared_track.h"
#include "editor/playback/resample.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace editor::playback {

namespace {

using audio_output::SampleFormat;

// How long a receive waits while an anchor is set: the drift check's latency.
constexpr auto kDriftInterval = std::chrono::milliseconds(4);

// A known point on the play clock: `frame` was due at instant `at`. Play sets it, Seek moves it
// during playback, and Pause, Stop, SetTracks and reaching the end clear it.
struct Anchor {
    std::uint64_t frame = 0;
    base::MonotonicInstant at{};
};

// What the thread owns while it runs. The stream goes first: it holds the
// callback, which reads the snapshots.
struct PlaybackRuntime {
    SharedAudioSlot audio;
    SharedMetersSlot meters;
    SharedPosition position;
    SharedFlag playing;
    SharedPosition total_frames;
    SharedPosition completed_calls;
    std::uint32_t sample_rate = 0;
    // A replaced snapshot stays here until the callback has completed a call
    // begun after the swap, so the callback never lets go of its last
    // reference (which would free memory on the audio thread).
    struct Retired {
        std::shared_ptr<const void> record;
        std::uint64_t generation = 0;
    };
    std::vector<Retired> retired;
    std::unique_ptr<audio_output::OutputStream> stream;

    // The body runs before any member is destroyed, so the stream goes while the slots and retired
    // snapshots still exist, even if the members are reordered.
    ~PlaybackRuntime() { stream.reset(); }

    template <class T>
    void publish(std::atomic<std::shared_ptr<const T>>& slot, std::shared_ptr<const T> next) {
        std::shared_ptr<const T> old = slot.exchange(std::move(next));
        retired.push_back({std::move(old), completed_calls->load(std::memory_order_acquire)});
    }

    void release_retired() {
        const std::uint64_t completed = completed_calls->load(std::memory_order_acquire);
        std::erase_if(retired, [completed](const Retired& r) { return completed > r.generation; });
    }
};

// An empty or blank name selects the host's default device, which is not looked up in the device
// list. Any other name must, once trimmed, match a listed one exactly. A failure to list the
// devices is reported as DeviceConfig, not DeviceNotFound.
std::expected<std::string, PlaybackError> choose_device(const audio_output::OutputHost& host,
                                                        std::string_view configured) {
    const std::string trimmed(base::trim_white_space(configured));
    if (trimmed.empty()) {
        std::optional<std::string> device = host.default_output_device();
        if (!device) {
            return std::unexpected(PlaybackError{PlaybackError::Kind::NoDefaultDevice});
        }
        return *device;
    }
    auto devices = host.output_devices();
    if (!devices) {
        return std::unexpected(PlaybackError{PlaybackError::Kind::DeviceConfig, devices.error()});
    }
    if (std::ranges::find(*devices, trimmed) == devices->end()) {
        return std::unexpected(PlaybackError{PlaybackError::Kind::DeviceNotFound, trimmed});
    }
    return trimmed;
}

std::expected<std::unique_ptr<PlaybackRuntime>, PlaybackError>
start_runtime(const PlaybackThreadStart& start) {
    auto device = choose_device(*start.host, start.device);
    if (!device) {
        return std::unexpected(device.error());
    }
    auto config = start.host->default_output_config(*device);
    if (!config) {
        return std::unexpected(PlaybackError{PlaybackError::Kind::DeviceConfig, config.error()});
    }
    if (config->format != SampleFormat::F32 && config->format != SampleFormat::I16 &&
        config->format != SampleFormat::U16) {
        return std::unexpected(
            PlaybackError{PlaybackError::Kind::DeviceConfig,
                          "unsupported output sample format " + std::string(short_name(config->format))});
    }
    auto runtime = std::make_unique<PlaybackRuntime>();
    // Both slots start with an empty snapshot rather than null: the stream starts before any
    // SetTracks arrives, and the SetTracks and SetMix handlers dereference the loaded audio
    // without a check.
    runtime->audio = std::make_shared<std::atomic<std::shared_ptr<const SharedAudio>>>(
        std::make_shared<const SharedAudio>());
    runtime->meters = std::make_shared<std::atomic<std::shared_ptr<const PeakMeters>>>(make_peak_meters({}));
    runtime->position = start.position;
    runtime->playing = start.playing;
    runtime->total_frames = start.total_frames;
    runtime->completed_calls = std::make_shared<std::atomic<std::uint64_t>>(0);
    runtime->sample_rate = config->sample_rate;
    StreamState state;
    state.audio = runtime->audio;
    state.position = runtime->position;
    state.playing = runtime->playing;
    state.total_frames = runtime->total_frames;
    state.meters = runtime->meters;
    state.device_channels = config->channels;
    state.completed_calls = runtime->completed_calls;
    auto stream = build_stream(*start.host, *device, config->channels, config->sample_rate, config->format,
                               std::move(state));
    if (!stream) {
        return std::unexpected(PlaybackError{PlaybackError::Kind::Stream, stream.error()});
    }
    runtime->stream = std::move(*stream);
    // A stream that does not start would leave a player that reports success
    // while nothing sounds.
    if (auto played = runtime->stream->play(); !played) {
        return std::unexpected(PlaybackError{PlaybackError::Kind::Stream, played.error()});
    }
    return runtime;
}

// Brings a buffer to the device rate; a non-mono buffer becomes pairs.
TrackBuffer to_device_rate(TrackBuffer buffer, std::uint32_t rate) {
    // A null sample pointer becomes an empty vector, since the resampling calls below dereference
    // it.
    if (!buffer.samples) {
        buffer.samples = std::make_shared<const std::vector<float>>();
    }
    if (buffer.sample_rate == rate) {
        return buffer;
    }
    if (buffer.channels == 1) {
        buffer.samples = resample_mono(*buffer.samples, buffer.sample_rate, rate);
    } else {
        // The samples are taken as interleaved pairs whatever `channels` said, so the count is set
        // to 2 to match the result.
        buffer.samples = resample_stereo(*buffer.samples, buffer.sample_rate, rate);
        buffer.channels = 2;
    }
    buffer.sample_rate = rate;
    return buffer;
}

// Holds references to the runtime and the receiver, so both must outlive it.
class CommandLoop {
public:
    CommandLoop(PlaybackRuntime& runtime, base::Receiver<PlaybackCommand>& commands, base::MonotonicNow now)
        : rt_(runtime), commands_(commands), now_(std::move(now)) {}

    void run() {
        for (;;) {
            rt_.release_retired();
            std::optional<PlaybackCommand> received;
            // With an anchor set, the wait is bounded so that drift_check runs even when no
            // command comes. Without one the loop blocks, and retired snapshots wait for the next
            // command. The deadline is taken from MonotonicClock itself; `now_` serves only to
            // measure elapsed play time.
            if (anchor_) {
                auto next = commands_.recv_until(base::MonotonicClock::now() + kDriftInterval);
                if (!next) {
                    if (next.error() == base::RecvError::Disconnected) {
                        return;
                    }
                    drift_check();
                    continue;
                }
                received = std::move(*next);
            } else {
                received = commands_.recv();
                if (!received) {
                    return;
                }
            }
            if (std::holds_alternative<command::Shutdown>(*received)) {
                return;
            }
            // SetMix, Play and Seek are followed by a check, so a steady flow of them cannot hold
            // off the correction that otherwise waits for a timeout. The three commands excluded
            // here clear the anchor, so a check after them would do nothing.
            const bool check = !std::holds_alternative<command::Pause>(*received) &&
                               !std::holds_alternative<command::Stop>(*received) &&
                               !std::holds_alternative<command::SetTracks>(*received);
            std::visit([this](auto& c) { handle(c); }, *received);
            if (check) {
                drift_check();
            }
        }
    }

private:
    void handle(command::SetTracks& c) {
        std::vector<TrackBuffer> buffers;
        buffers.reserve(c.tracks.size());
        std::vector<std::string> ids;
        for (TrackBuffer& track : c.tracks) {
            // The id is copied first because the next line moves the track away.
            ids.push_back(track.id);
            buffers.push_back(to_device_rate(std::move(track), rt_.sample_rate));
        }
        const std::uint64_t total = total_length(buffers);
        auto shared = std::make_shared<const std::vector<TrackBuffer>>(std::move(buffers));
        // The meters go out before the audio whose meter slots refer to them. The mix is carried
        // over from the current snapshot, so loading tracks keeps the gains last set.
        rt_.publish(*rt_.meters, make_peak_meters(ids));
        std::shared_ptr<const MixParams> mix = rt_.audio->load()->mix;
        auto prepared = prepare_tracks(*shared, *mix);
        rt_.publish(*rt_.audio, std::make_shared<const SharedAudio>(SharedAudio{shared, prepared, mix}));
        rt_.total_frames->store(total);
        rt_.position->store(0);
        rt_.playing->store(false);
        anchor_.reset();
    }

    // A null mix stands for a default MixParams. The buffers are already at the device rate and
    // are shared with the new snapshot, so only the audible list is rebuilt.
    void handle(command::SetMix& c) {
        std::shared_ptr<const MixParams> mix = c.mix ? c.mix : std::make_shared<const MixParams>();
        std::shared_ptr<const SharedAudio> current = rt_.audio->load();
        auto prepared = prepare_tracks(*current->buffers, *mix);
        rt_.publish(*rt_.audio,
                    std::make_shared<const SharedAudio>(SharedAudio{current->buffers, prepared, mix}));
    }

    // The position is stored before the flag, so a reader that sees `playing` set and then reads
    // the position finds the new start. The anchor uses the time of the press and so counts the
    // command's own delay: at 48000 Hz, a Play handled 100 ms late expects frame f + 4800, and the
    // check that follows moves the position there unless the total comes first.
    void handle(command::Play& c) {
        const std::uint64_t f = std::min(c.frame, rt_.total_frames->load());
        rt_.position->store(f);
        rt_.playing->store(true);
        anchor_ = Anchor{f, c.at};
    }

    void handle(command::Pause& c) {
        rt_.playing->store(false);
        rt_.position->store(std::min(c.frame, rt_.total_frames->load()));
        anchor_.reset();
    }

    void handle(command::Stop&) {
        rt_.playing->store(false);
        rt_.position->store(0);
        anchor_.reset();
    }

    // During playback the anchor must move with the position: after a seek from frame 96000 back
    // to 0, the old anchor would make the next drift check jump forward again. While paused, only
    // the position changes, and the next Play sets an anchor.
    void handle(command::Seek& c) {
        const std::uint64_t f = std::min(c.frame, rt_.total_frames->load());
        rt_.position->store(f);
        if (rt_.playing->load()) {
            anchor_ = Anchor{f, c.at};
        }
    }

    void handle(command::Shutdown&) {}

    void drift_check() {
        if (!anchor_ || !rt_.playing->load()) {
            return;
        }
        // An anchor later than `now_()` counts as no time elapsed.
        const auto elapsed = std::max(now_() - anchor_->at, base::MonotonicClock::duration::zero());
        const std::uint64_t expected = expected_frame(anchor_->frame, elapsed, rt_.sample_rate);
        const std::uint64_t total = rt_.total_frames->load();
        // A Play or Seek clamped to the total also ends here, in the check that follows the
        // command.
        if (expected >= total) {
            rt_.position->store(total);
            rt_.playing->store(false);
            anchor_.reset();
            return;
        }
        // Only a lag is corrected; a position ahead of the clock is left alone. At 48000 Hz the
        // limit is 1500 frames, or 31.25 ms: a lag of 1500 is tolerated, one of 1501 jumps to the
        // expected frame.
        const std::uint64_t position = rt_.position->load();
        if (expected > position && expected - position > rt_.sample_rate / 32) {
            rt_.position->store(expected);
        }
    }

    PlaybackRuntime& rt_;
    base::Receiver<PlaybackCommand>& commands_;
    base::MonotonicNow now_;
    std::optional<Anchor> anchor_;
};

} // namespace

// Whole seconds and the remaining nanoseconds are converted apart and then added. From frame 1000,
// 1.5 s at 48000 Hz advances 72000 frames and gives 73000; a sum too large for 64 bits saturates.
std::uint64_t expected_frame(std::uint64_t anchor_frame, base::MonotonicClock::duration elapsed,
                             std::uint32_t rate) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    const double seconds = static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
    const auto advanced = base::saturating_cast<std::uint64_t>(static_cast<double>(rate) * seconds);
    return base::saturating_add(anchor_frame, advanced);
}

void run_playback_thread(PlaybackThreadStart start) {
    auto runtime = start_runtime(start);
    if (!runtime) {
        // Release what was made before the caller hears of the failure.
        start.host.reset();
        (void)start.startup.send(std::unexpected(runtime.error()));
        return;
    }
    (void)start.startup.send(PlaybackStarted{(*runtime)->sample_rate, (*runtime)->meters});
    // Drops this thread's sender once its one message is out, rather than holding it for the whole
    // run. The message carried the meter slot itself, so later meter swaps need no further
    // message.
    start.startup = {};
    if (!start.now) {
        start.now = [] { return base::MonotonicClock::now(); };
    }
    CommandLoop loop(**runtime, start.commands, start.now);
    loop.run();
}

} // namespace editor::playback
