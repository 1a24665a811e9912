// WAV files: a reader for plain PCM, IEEE-float and extensible format chunks
// (integer samples of 8, 16, 24 and 32 bits, float samples of 32 bits) and a
// writer of 16-bit integer PCM at 48000 Hz.
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

namespace project_store {

struct WavAudio {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples; // interleaved, in file order
};

// Reads a whole WAV file. A file that cannot be opened (a named pipe, a
// device or a folder is not opened for reading at all), whose header is
// malformed or of an unsupported format, or whose data chunk holds more than
// kMaxAudioFrames frames, is Invalid "WAV decode: {}"; a sample
// that cannot be read (the file ends early, a width this reader does not
// handle) is Invalid with the reader's text alone. Integer samples are
// divided by 2^(bits - 1), 8-bit ones after subtracting 128; float samples
// are taken as stored.
std::expected<WavAudio, StoreError> decode_wav(const std::filesystem::path& path);

// Writes interleaved samples as 16-bit PCM at 48000 Hz with a 44-byte header:
// each sample clamped to ±1.0, scaled by 32767 and rounded half to even. The
// file is written under a temporary name beside `path` (beside the file a link at `path` leads to),
// flushed to disk and renamed over it (base::AtomicFile). Refused before anything is written: no channels,
// and sample data too large for the 32-bit lengths of the header. A non-finite sample or a sample count that
// does not fill whole frames fails the write; a failed write leaves the target as it was and removes its
// temporary file.
std::expected<void, StoreError> write_pcm_wav(const std::filesystem::path& path,
                                              std::span<const float> samples, std::uint16_t channels);

} // namespace project_store
