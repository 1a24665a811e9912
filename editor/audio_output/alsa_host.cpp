/*
 * Answers the player's questions about ALSA playback devices and hands stream building on to
 * open_alsa_stream. The queries keep no state: each opens the PCM it needs, reads what it wants
 * and closes it again, so a device is held only for the length of the call. The usual path runs
 * from a device name through default_output_config, whose channels, rate and format can then be
 * passed to build_output_stream. ALSA's negative return codes become text through alsa_error_text,
 * which the stream code shares.
 */
#include "editor/audio_output/alsa_host.h"

#include "editor/audio_output/alsa_stream.h"

#include <alsa/asoundlib.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace editor::audio_output {

namespace {

constexpr unsigned kPreferredChannels = 2;
constexpr unsigned kPreferredRate = 48000;

// Formats a default configuration may take, in order of preference.
constexpr std::array<std::pair<snd_pcm_format_t, SampleFormat>, 3> kStreamFormats{{
    {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32},
    {SND_PCM_FORMAT_S16_LE, SampleFormat::I16},
    {SND_PCM_FORMAT_U16_LE, SampleFormat::U16},
}};

// Formats no stream is built for, named when a device offers only these.
constexpr std::array<std::pair<snd_pcm_format_t, SampleFormat>, 5> kOtherFormats{{
    {SND_PCM_FORMAT_S8, SampleFormat::I8},
    {SND_PCM_FORMAT_U8, SampleFormat::U8},
    {SND_PCM_FORMAT_S32_LE, SampleFormat::I32},
    {SND_PCM_FORMAT_U32_LE, SampleFormat::U32},
    {SND_PCM_FORMAT_FLOAT64_LE, SampleFormat::F64},
}};

// One hint string, freed after copying.
std::string take_hint(void* hint, const char* id, bool& present) {
    char* value = snd_device_name_get_hint(hint, id);
    // A missing hint and an empty one both yield "", so the flag is what tells them apart;
    // output_devices depends on this for IOID.
    present = value != nullptr;
    std::string text = value ? value : "";
    // ALSA allocates the string for the caller, and free accepts the null of a missing hint.
    std::free(value);
    return text;
}

class AlsaHost final : public OutputHost {
public:
    std::expected<std::vector<std::string>, std::string> output_devices() const override {
        void** hints = nullptr;
        if (int rc = snd_device_name_hint(-1, "pcm", &hints); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        std::vector<std::string> names;
        // The hint array ends with a null pointer instead of carrying a count.
        for (void** hint = hints; *hint != nullptr; ++hint) {
            bool has_name = false;
            bool has_io = false;
            std::string name = take_hint(*hint, "NAME", has_name);
            std::string io = take_hint(*hint, "IOID", has_io);
            // ALSA leaves IOID out for a PCM that works in both directions, so a missing one
            // counts as output while "Input" is skipped.
            if (has_name && (!has_io || io == "Output")) {
                names.push_back(std::move(name));
            }
        }
        snd_device_name_free_hint(hints);
        return names;
    }

    std::optional<std::string> default_output_device() const override {
        snd_pcm_t* pcm = nullptr;
        // Opening is the test for existence. Non-blocking mode makes a busy device fail at once
        // instead of stalling the caller, so a busy default also gives nullopt.
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            return std::nullopt;
        }
        snd_pcm_close(pcm);
        return "default";
    }

    std::expected<OutputConfig, std::string> default_output_config(const std::string& device) const override {
        snd_pcm_t* pcm = nullptr;
        if (int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        snd_pcm_hw_params_t* params = nullptr;
        // The parameter block lives on this function's stack, so choose_config may fill it but
        // must not keep it.
        snd_pcm_hw_params_alloca(&params);
        // The result is held until the PCM is closed, so success and failure share one clean-up
        // path.
        auto result = choose_config(pcm, params);
        snd_pcm_close(pcm);
        return result;
    }

    std::expected<std::unique_ptr<OutputStream>, std::string>
    build_output_stream(const std::string& device, std::uint16_t channels, std::uint32_t sample_rate,
                        SampleFormat format, DataCallback data, ErrorCallback error) const override {
        return open_alsa_stream(device, channels, sample_rate, format, std::move(data), std::move(error));
    }

private:
    // Channels nearest 2, rate nearest 48000, the first stream format the
    // device takes; a device that takes none is described by the first other
    // format it takes.
    static std::expected<OutputConfig, std::string> choose_config(snd_pcm_t* pcm,
                                                                  snd_pcm_hw_params_t* params) {
        if (int rc = snd_pcm_hw_params_any(pcm, params); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        if (int rc = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        std::optional<SampleFormat> chosen;
        for (auto [alsa_format, format] : kStreamFormats) {
            // Testing leaves the parameter space as it was; only the set call narrows it, so a
            // refused format does not affect the next try.
            if (snd_pcm_hw_params_test_format(pcm, params, alsa_format) == 0) {
                snd_pcm_hw_params_set_format(pcm, params, alsa_format);
                chosen = format;
                break;
            }
        }
        if (!chosen) {
            for (auto [alsa_format, format] : kOtherFormats) {
                if (snd_pcm_hw_params_test_format(pcm, params, alsa_format) == 0) {
                    snd_pcm_hw_params_set_format(pcm, params, alsa_format);
                    chosen = format;
                    break;
                }
            }
        }
        if (!chosen) {
            return std::unexpected("the device offers no known sample format");
        }
        // The value is both wish and answer: a mono-only device turns the 2 into 1.
        unsigned channels = kPreferredChannels;
        if (int rc = snd_pcm_hw_params_set_channels_near(pcm, params, &channels); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        // Chosen after format and channels, so the rate is one that fits them: a device fixed at
        // 44100 returns 44100, not 48000.
        unsigned rate = kPreferredRate;
        if (int rc = snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr); rc < 0) {
            return std::unexpected(alsa_error_text(rc));
        }
        // OutputConfig holds 16 bits, and 65536 channels would wrap to 0 in the cast below.
        if (channels == 0 || channels > 0xFFFF) {
            return std::unexpected("the device offers no usable channel count");
        }
        return OutputConfig{static_cast<std::uint16_t>(channels), rate, *chosen};
    }
};

} // namespace

std::shared_ptr<const OutputHost> alsa_host() {
    static const auto host = std::make_shared<const AlsaHost>();
    return host;
}

std::string alsa_error_text(int code) {
    return snd_strerror(code);
}

} // namespace editor::audio_output
