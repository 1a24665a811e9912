// End to end through real ALSA: a "file" PCM over "null" writes the raw
// stream into a FIFO this test reads, which paces the otherwise unpaced null
// device; numpy checks what came out.
#include "editor/audio_output/alsa_host.h"
#include "editor/audio_output/tests/alsa_test_config.h"
#include "editor/playback/audition_player.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace editor::playback {
namespace {

using namespace std::chrono_literals;

// Reads the FIFO to its end. Keeps the bytes from the first frame that is
// not silent until a megabyte of silence has followed the sound.
class PipeReader {
public:
    // The thread starts in the constructor body, when the members it uses have been built. It has
    // to be a thread of its own because opening a FIFO for reading waits until a writer opens the
    // other end.
    explicit PipeReader(std::filesystem::path pipe) : pipe_(std::move(pipe)) {
        thread_ = std::thread([this] { run(); });
    }
    // After finish() the thread is no longer joinable. When a failed assertion leaves the test
    // early, this join takes its place, since destroying a std::thread that is still joinable
    // terminates the process.
    ~PipeReader() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Waits for the end of the stream.
    std::string finish() {
        // kept_ has no lock; this join is what makes it complete and readable here. Call finish()
        // once only, because joining a second time throws.
        thread_.join();
        return kept_;
    }
    // Tells a FIFO that could not be opened from a stream that held no sound; both leave kept_
    // empty.
    bool opened() const { return opened_; }
    // Whether the megabyte of silence after the sound has come.
    bool silence_followed() const { return silence_followed_; }

private:
    static constexpr std::size_t kFrameBytes = 8; // two float samples
    // In bytes: 1048576 / 8 is 131072 frames, about 2.7 s at 48000 Hz.
    static constexpr std::size_t kTrailingSilence = 1 << 20;

    void run() {
        const int fd = ::open(pipe_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        opened_ = true;
        std::string pending; // bytes of an unfinished frame
        std::vector<char> chunk(1 << 16);
        std::size_t silent_run = 0;
        bool keeping = false;
        bool done = false;
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            // Zero means that the last writer has closed the FIFO; a read error ends the loop too.
            if (n <= 0) {
                break;
            }
            // Reading goes on after enough has been kept. A FIFO that nobody empties fills up and
            // blocks its writer, and the audio thread would then hang.
            if (done) {
                continue;
            }
            pending.append(chunk.data(), static_cast<std::size_t>(n));
            // Reads may end inside a frame. With 20 bytes pending, 16 are handled now and 4 wait
            // for the next read.
            const std::size_t whole = pending.size() / kFrameBytes * kFrameBytes;
            for (std::size_t at = 0; at < whole && !done; at += kFrameBytes) {
                // The test is on bytes, so a frame is silent only if both floats are positive
                // zero.
                const bool silent =
                    std::all_of(pending.begin() + static_cast<std::ptrdiff_t>(at),
                                pending.begin() + static_cast<std::ptrdiff_t>(at + kFrameBytes),
                                [](char c) { return c == 0; });
                // Once set this stays set, so silent frames inside or after the sound are kept and
                // the frame count stays true.
                keeping = keeping || !silent;
                if (!keeping) {
                    continue;
                }
                kept_.append(pending, at, kFrameBytes);
                // One frame with sound restarts the count, so only unbroken silence can reach the
                // limit.
                silent_run = silent ? silent_run + kFrameBytes : 0;
                done = silent_run >= kTrailingSilence;
            }
            silence_followed_ = done;
            pending.erase(0, whole);
        }
        ::close(fd);
    }

    std::filesystem::path pipe_;
    std::string kept_;
    std::atomic<bool> opened_{false};
    std::atomic<bool> silence_followed_{false};
    std::thread thread_;
};

// Arguments are the captured file, the pan and the gain. The fade-out has 128 frames with weights
// falling from 127/128 to 0, so its last frame is already zero and the last audible one lies 126
// after its first: that is why s = last - 126. The expected tone is rebuilt in double precision,
// hence the small tolerance instead of equality. The spectrum leaves out the 128 faded-in frames
// and accepts a peak within two bins of 1 kHz.
const char* kCheckOutput = R"(
import sys, numpy as np
d = np.fromfile(sys.argv[1], dtype='<f4').reshape(-1, 2)
pan, gain, src, dst = float(sys.argv[2]), float(sys.argv[3]), 44100, 48000
a = (pan + 1) * np.pi / 4
gl, gr = gain * np.cos(a), gain * np.sin(a)
loud = np.nonzero(np.any(d != 0, axis=1))[0]
last = loud[-1]
assert loud[0] == 0, 'the kept stream starts with the first sound'
assert len(d) - last > 2000, 'silence follows the stop: %d frames, last sound at %d' % (len(d), last)
s = last - 126                       # the first frame of the fade-out
assert s > 4800, 'played %d frames before the stop' % s
# The track: 30 s of a 1 kHz sine at 44.1 kHz, resampled by linear interpolation.
n_src = 30 * src
x = (0.5 * np.sin(2 * np.pi * 1000 * np.arange(n_src) / src + 0.5)).astype(np.float32)
p = np.arange(s) * src / dst
mix = np.interp(p, np.arange(n_src), x.astype(np.float64))
fade = np.minimum(np.arange(1, s + 1), 128) / 128.0
want = np.stack([mix * gl * fade, mix * gr * fade], axis=1)
err = np.max(np.abs(d[:s] - want))
assert err < 2e-6, 'played frames differ by %g' % err
F = d[s - 1].astype(np.float64)
w = np.arange(1, 129) / 128.0
out = F[None, :] * (1 - w[:, None])
err = np.max(np.abs(d[s:s + 128] - out))
assert err < 2e-6, 'fade-out differs by %g' % err
assert not np.any(d[s + 128:]), 'silent after the fade-out'
left = d[128:s, 0].astype(np.float64)
spectrum = np.abs(np.fft.rfft(left * np.hanning(len(left))))
peak = np.argmax(spectrum) * dst / len(left)
assert abs(peak - 1000) <= 2 * dst / len(left), 'spectral peak at %g Hz' % peak
print('frames %d peak %.2f Hz' % (s, peak))
)";

TEST(AlsaPlayback, AResampledToneFadesInPansAndFadesOutAfterStop) {
    const std::filesystem::path pipe = audio_output::test_config::alsa_test_pipe();
    // A pipe left by an earlier run would make mkfifo fail, as it does not replace existing files.
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader must be waiting before the player opens the device, or opening the write end
    // could block. It is also declared before the player, so an early return releases the player
    // first, which ends the stream and lets the reader's join return.
    PipeReader reader(pipe);

    constexpr float kPan = 0.25f;
    constexpr float kGain = 0.8f;
    // Equal-power pan, repeated in the script: 1.25 * pi / 4 is 0.982 rad, which gives gains of
    // about 0.444 left and 0.665 right after kGain.
    const float angle = (kPan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
    {
        // The play clock stands still, so only the callback moves the
        // position: a loaded machine cannot make the clock jump it.
        const base::MonotonicInstant frozen = std::chrono::steady_clock::now();
        auto player =
            AuditionPlayer::open_on(audio_output::alsa_host(), "velmora_pipe", [frozen] { return frozen; });
        ASSERT_TRUE(player) << player.error().message();
        ASSERT_EQ(player->sample_rate, 48000u);
        // The tone is at 44100 Hz and the device at 48000, so 1323000 samples must become 1440000
        // frames and the resampler is exercised.
        auto tone = std::make_shared<std::vector<float>>(30 * 44100);
        for (std::size_t i = 0; i < tone->size(); ++i) {
            (*tone)[i] = static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 44100 + 0.5));
        }
        player->set_tracks({TrackBuffer{"voice-1", std::move(tone), 0, 44100, 1}});
        auto mix = std::make_shared<const MixParams>(MixParams{std::make_shared<const std::vector<TrackMix>>(
            std::vector<TrackMix>{{"voice-1", kGain * std::cos(angle), kGain * std::sin(angle)}})});
        ASSERT_TRUE(player->commands.send(command::SetMix{mix}));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The new length is the sign that the tracks are ready. A Play handled before that would
        // find nothing to play and end at once.
        while (player->total_frames->load() != 30u * 48000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(player->total_frames->load(), 30u * 48000);
        ASSERT_TRUE(player->commands.send(command::Play{0, frozen}));
        const auto played_until = std::chrono::steady_clock::now() + 20s;
        // 9600 frames are 200 ms, well above the 4800 that the script demands before the fade-out.
        while (player->position->load() < 9600 && std::chrono::steady_clock::now() < played_until) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(player->position->load(), 9600u);
        player->stop();
        // The fade-out and the silence after it come from the audio thread,
        // which a loaded machine may hold back for seconds.
        const auto silent_until = std::chrono::steady_clock::now() + 120s;
        while (!reader.silence_followed() && std::chrono::steady_clock::now() < silent_until) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(reader.silence_followed()) << "no silence after the stop";
    } // releasing the player closes the PCM, which ends the FIFO
    // Only valid after the block above: while the player holds the PCM open the FIFO has no end
    // and the join would not return.
    const std::string bytes = reader.finish();
    ASSERT_TRUE(reader.opened());
    test_support::TempDir dir;
    test_support::write_file(dir / "out.f32", bytes);
    // std::to_string writes six decimals, which is exact enough for both values within the
    // script's tolerance.
    auto checked = test_support::run_python(
        kCheckOutput, {(dir / "out.f32").string(), std::to_string(kPan), std::to_string(kGain)});
    EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
    std::filesystem::remove(pipe);
}

} // namespace
} // namespace editor::playback
