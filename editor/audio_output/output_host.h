// The audio output layer the audition player stands on: a host lists its
// output devices, tells a device's default configuration and builds output
// streams that call a data callback on a thread of their own. The ALSA host
// (alsa_host.h) is the one real host; tests put a host of their own in its
// place.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace editor::audio_output {

enum class SampleFormat : std::uint8_t { F32, I16, U16, I8, U8, I32, U32, I64, U64, F64 };

// The format's short name: "f32", "i16", "u16", "i8", ...
std::string_view short_name(SampleFormat format);

// A device's default output configuration.
struct OutputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// The device buffer handed to a data callback: interleaved frames of the
// stream's channel count, in one of the three sample types streams carry.
using SampleBuffer = std::variant<std::span<float>, std::span<std::int16_t>, std::span<std::uint16_t>>;
using DataCallback = std::function<void(SampleBuffer)>;
// Called on the stream's thread with the layer's text of a stream error.
using ErrorCallback = std::function<void(std::string_view)>;

// A built output stream; destroying it stops it and closes the device.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Starts calling the data callback; fails with the layer's text.
    virtual std::expected<void, std::string> play() = 0;
};

class OutputHost {
public:
    virtual ~OutputHost() = default;
    // Names of the devices that support output, in the layer's order.
    virtual std::expected<std::vector<std::string>, std::string> output_devices() const = 0;
    // The name of the default output device; nullopt when there is none.
    virtual std::optional<std::string> default_output_device() const = 0;
    virtual std::expected<OutputConfig, std::string>
    default_output_config(const std::string& device) const = 0;
    // An output stream of `format` (F32, I16 or U16) with the given channel
    // count and rate and the layer's default buffer size; not yet playing.
    virtual std::expected<std::unique_ptr<OutputStream>, std::string>
    build_output_stream(const std::string& device, std::uint16_t channels, std::uint32_t sample_rate,
                        SampleFormat format, DataCallback data, ErrorCallback error) const = 0;
};

} // namespace editor::audio_output
