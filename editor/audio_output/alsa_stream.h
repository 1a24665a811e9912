// An ALSA output stream: the PCM opened non-blocking with interleaved
// frames, and once playing, a writer thread "velmora-audio" that fills one
// period through the data callback and writes it, waiting while the device
// is full. Underruns and suspends are reported through the error callback
// and recovered; an error that cannot be recovered is reported and ends the
// writer.
#pragma once

#include "editor/audio_output/output_host.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace editor::audio_output {

inline constexpr const char* kAudioThreadName = "velmora-audio";

std::expected<std::unique_ptr<OutputStream>, std::string>
open_alsa_stream(const std::string& device, std::uint16_t channels, std::uint32_t sample_rate,
                 SampleFormat format, DataCallback data, ErrorCallback error);

} // namespace editor::audio_output
