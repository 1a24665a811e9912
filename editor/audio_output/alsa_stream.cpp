/*
 * Opens and configures an ALSA PCM, then feeds it from a writer thread. open_alsa_stream checks
 * the request, configure settles the period with the device, and AlsaStream takes over the PCM and
 * allocates storage for one such period. After play() the writer alternates between the data
 * callback and snd_pcm_writei, and both callbacks run on that thread. The stop flag is what the
 * owner and the running writer share for shutdown, so the PCM is closed only after the writer has
 * been joined.
 */
#include "editor/audio_output/alsa_stream.h"

#include "editor/audio_output/alsa_host.h"
#include "editor/diagnostics/panic.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace editor::audio_output {

namespace {

// Period and buffer the stream asks for; the device may round them.
constexpr snd_pcm_uframes_t kPeriodFrames = 1024;
// 4096 frames, about 85 ms at 48000 Hz.
constexpr snd_pcm_uframes_t kBufferFrames = 4 * kPeriodFrames;
// How long the writer waits for room before it looks at its stop flag again.
constexpr int kWaitMilliseconds = 100;

// The default branch stands for F32, because open_alsa_stream has already refused the formats
// outside F32, I16 and U16; sample_bytes leans on the same check.
snd_pcm_format_t alsa_format(SampleFormat format) {
    switch (format) {
    case SampleFormat::I16:
        return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::U16:
        return SND_PCM_FORMAT_U16_LE;
    default:
        return SND_PCM_FORMAT_FLOAT_LE;
    }
}

std::size_t sample_bytes(SampleFormat format) {
    return format == SampleFormat::F32 ? 4 : 2;
}

class AlsaStream final : public OutputStream {
public:
    // Takes ownership of the open PCM. Storage is counted in floats, and the extra one covers the
    // division's remainder: 1023 mono I16 frames need 2046 bytes, 2046 / 4 gives 511, and 512
    // floats hold 2048.
    AlsaStream(snd_pcm_t* pcm, SampleFormat format, std::uint16_t channels, snd_pcm_uframes_t period,
               DataCallback data, ErrorCallback error)
        : pcm_(pcm), format_(format), channels_(channels), period_(period), data_(std::move(data)),
          error_(std::move(error)), buffer_(period * channels * sample_bytes(format) / sizeof(float) + 1) {}

    // The order matters: the writer must have left its loop before the PCM it uses is dropped and
    // closed. The join can last as long as a running data callback or one wait of up to 100 ms.
    // Frames still queued are discarded. Must not run on the writer thread, which would be joining
    // itself.
    ~AlsaStream() override {
        stop_.store(true);
        if (writer_.joinable()) {
            writer_.join();
        }
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    std::expected<void, std::string> play() override {
        // Assigning over a joinable std::thread would terminate the process, so a repeated call
        // returns success and leaves the writer alone.
        if (writer_.joinable()) {
            return {};
        }
        if (int rc = snd_pcm_prepare(pcm_); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        try {
            writer_ = std::thread(
                [this] { diagnostics::run_thread_entry(kAudioThreadName, [this] { write_loop(); }); });
        } catch (const std::system_error& e) {
            // A thread that cannot be started is reported like an ALSA failure, not thrown to the
            // caller.
            return std::unexpected(e.what());
        }
        return {};
    }

private:
    SampleBuffer period_buffer() {
        const std::size_t samples = period_ * channels_;
        void* raw = buffer_.data();
        switch (format_) {
        case SampleFormat::I16:
            return std::span(static_cast<std::int16_t*>(raw), samples);
        case SampleFormat::U16:
            return std::span(static_cast<std::uint16_t*>(raw), samples);
        default:
            return std::span(static_cast<float*>(raw), samples);
        }
    }

    void write_loop() {
        // The same storage is handed out for every period, so samples the callback leaves
        // untouched still hold the previous period's sound.
        const SampleBuffer buffer = period_buffer();
        const std::size_t frame_bytes = channels_ * sample_bytes(format_);
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
        while (!stop_.load()) {
            data_(buffer);
            snd_pcm_uframes_t done = 0;
            while (done < period_ && !stop_.load()) {
                // A write may take only part of the period. With stereo I16 a frame is 4 bytes: if
                // 600 of 1024 frames went in, the next write sends 424 from byte 2400.
                snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes + done * frame_bytes, period_ - done);
                if (n >= 0) {
                    done += static_cast<snd_pcm_uframes_t>(n);
                } else if (n == -EAGAIN) {
                    // A timeout returns 0, which leads back to the loop condition and so to the
                    // stop flag.
                    int rc = snd_pcm_wait(pcm_, kWaitMilliseconds);
                    if (rc < 0 && !recover(rc)) {
                        return;
                    }
                } else if (n != -EINTR && !recover(static_cast<int>(n))) {
                    // An interrupted write never gets here and is simply retried. After a
                    // successful recovery `done` is unchanged, so the rest of the period is sent,
                    // not skipped.
                    return;
                }
            }
        }
    }

    // Reports `code` and tries ALSA's recovery (underrun, suspend); false
    // when the stream cannot go on.
    bool recover(int code) {
        // Reported before recovery is tried, so the owner also hears of errors that playback
        // survives; a failed recovery gives a second report.
        error_(alsa_error_text(code));
        // The 1 keeps ALSA from printing its own message. Codes it has no recovery for come back
        // unchanged and end the writer.
        if (int rc = snd_pcm_recover(pcm_, code, 1); rc < 0) {
            error_(alsa_error_text(rc));
            return false;
        }
        return true;
    }

    snd_pcm_t* pcm_;
    SampleFormat format_;
    std::uint16_t channels_;
    // The size the device granted, which may differ from kPeriodFrames.
    snd_pcm_uframes_t period_;
    DataCallback data_;
    ErrorCallback error_;
    std::vector<float> buffer_; // float-aligned storage of one period
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// Sets the hardware and software parameters; returns the period size.
std::expected<snd_pcm_uframes_t, std::string> configure(snd_pcm_t* pcm, std::uint16_t channels,
                                                        std::uint32_t sample_rate, SampleFormat format) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = sample_rate;
    // Period and buffer go in as wishes and are overwritten with what the device grants; channels
    // and rate must match exactly or the set-up fails.
    snd_pcm_uframes_t period = kPeriodFrames;
    snd_pcm_uframes_t buffer = kBufferFrames;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Each step returns an ALSA code; the first failure ends the set-up. The
    // device starts once its buffer is full, so it begins with a buffer's
    // worth of margin.
    const std::function<int()> steps[] = {
        [&] { return snd_pcm_hw_params_any(pcm, hw); },
        [&] { return snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED); },
        [&] { return snd_pcm_hw_params_set_format(pcm, hw, alsa_format(format)); },
        [&] { return snd_pcm_hw_params_set_channels(pcm, hw, channels); },
        [&] { return snd_pcm_hw_params_set_rate(pcm, hw, rate, 0); },
        [&] { return snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr); },
        [&] { return snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer); },
        [&] { return snd_pcm_hw_params(pcm, hw); },
        [&] { return snd_pcm_hw_params_get_period_size(hw, &period, nullptr); },
        [&] { return snd_pcm_hw_params_get_buffer_size(hw, &buffer); },
        [&] { return snd_pcm_sw_params_current(pcm, sw); },
        [&] { return snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer); },
        [&] { return snd_pcm_sw_params_set_avail_min(pcm, sw, period); },
        [&] { return snd_pcm_sw_params(pcm, sw); },
    };
    int rc = 0;
    // The order is fixed: hardware limits are narrowed and committed first, then the granted sizes
    // are read back, since the software thresholds are built from them.
    for (const auto& step : steps) {
        if ((rc = step()) < 0) {
            break;
        }
    }
    if (rc < 0) {
        return std::unexpected(alsa_error_text(rc));
    }
    return period;
}

} // namespace

std::expected<std::unique_ptr<OutputStream>, std::string>
open_alsa_stream(const std::string& device, std::uint16_t channels, std::uint32_t sample_rate,
                 SampleFormat format, DataCallback data, ErrorCallback error) {
    // Checked before the device is opened, since alsa_format would silently turn any other format
    // into float.
    if (format != SampleFormat::F32 && format != SampleFormat::I16 && format != SampleFormat::U16) {
        return std::unexpected(std::string("no stream of sample format ") + std::string(short_name(format)));
    }
    if (channels == 0) {
        return std::unexpected("no stream without channels");
    }
    snd_pcm_t* pcm = nullptr;
    if (int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); rc < 0) {
        return std::unexpected(alsa_error_text(rc));
    }
    auto period = configure(pcm, channels, sample_rate, format);
    if (!period) {
        // No AlsaStream owns the PCM yet, so it has to be closed by hand here.
        snd_pcm_close(pcm);
        return std::unexpected(period.error());
    }
    // From here the stream closes the PCM; nothing sounds until play() is called.
    return std::make_unique<AlsaStream>(pcm, format, channels, *period, std::move(data), std::move(error));
}

} // namespace editor::audio_output
