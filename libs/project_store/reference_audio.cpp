// ProjectStore::import_reference: a WAV or FLAC file becomes the one
// reference row of a voice's track.

#include "project_store/reference_audio.h"

#include "base/io_error.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "project_store/audio_rows.h"
#include "project_store/flac_codec.h"
#include "project_store/project_store.h"
#include "project_store/wav.h"

#include <fmt/core.h>

namespace project_store {

namespace {

// An hour of 48 kHz stereo at 32 bits a sample, stored verbatim, is
// 1,382,400,000 bytes: a FLAC file of more holds no audio a reference may.
constexpr base::FileLimit kFlacReferenceLimit{std::uint64_t{3} << 29, "a FLAC reference"};

} // namespace

// Judges by the name alone, without touching the file. The text after the last dot decides,
// ignoring ASCII case: "take.02.FLAC" gives "FLAC" and so Flac, while "take.wav.bak" gives "bak"
// and no format.
std::optional<ReferenceFormat> reference_format(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") {
        return std::nullopt;
    }
    const std::size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file's name, not an extension, so a file called just
    // ".wav" has no format.
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string extension = name.substr(dot + 1);
    if (!base::is_valid_utf8(extension)) {
        return std::nullopt;
    }
    if (base::ascii_iequals(extension, "wav")) {
        return ReferenceFormat::Wav;
    }
    if (base::ascii_iequals(extension, "flac")) {
        return ReferenceFormat::Flac;
    }
    return std::nullopt;
}

// Both branches only decode into local variables, and each failure returns before replace_audio is
// reached, so a file that cannot be read or decoded leaves the track's earlier reference row in
// place.
std::expected<std::string, StoreError> ProjectStore::import_reference(std::string_view track_id,
                                                                      const std::filesystem::path& path,
                                                                      std::string_view metadata_ron) {
    const std::optional<ReferenceFormat> format = reference_format(path);
    if (!format) {
        return std::unexpected(StoreError::invalid(
            fmt::format("reference `{}` must be WAV or FLAC", base::utf8_lossy(path.string()))));
    }

    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;
    if (*format == ReferenceFormat::Wav) {
        auto wav = decode_wav(path);
        if (!wav) {
            return std::unexpected(std::move(wav.error()));
        }
        // Must run before the move of the samples below, which would leave the vector in an
        // unspecified state.
        if (auto valid = validate_audio(wav->sample_rate, wav->channels, wav->samples); !valid) {
            return std::unexpected(std::move(valid.error()));
        }
        sample_rate = wav->sample_rate;
        channels = wav->channels;
        samples = std::move(wav->samples);
    } else {
        // The whole file is read into memory before decoding, so the limit also bounds this
        // buffer: 3 << 29 is 1,610,612,736 bytes, somewhat above the hour of raw samples worked
        // out at the constant.
        auto bytes = base::read_file(path, kFlacReferenceLimit);
        if (!bytes) {
            return std::unexpected(StoreError::io(std::move(bytes.error())));
        }
        auto flac =
            decode_flac(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (!flac) {
            // The FLAC decoder's error is no StoreError yet, unlike decode_wav's, and is wrapped
            // as Invalid here; a failed read above stays Io.
            return std::unexpected(StoreError::invalid(std::move(flac.error())));
        }
        // replace_audio checks the decoded audio.
        sample_rate = flac->sample_rate;
        channels = flac->channels;
        samples = std::move(flac->samples);
    }
    // The samples are passed as a span, so the local vector keeps owning them until the call
    // returns.
    return replace_audio(track_id, AudioRole::Reference, sample_rate, channels, metadata_ron, samples);
}

} // namespace project_store
