#include "project_store/flac_codec.h"

#include "base/numeric.h"

#include <FLAC++/decoder.h>
#include <FLAC++/encoder.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace project_store {

namespace {

constexpr std::uint32_t kBlockSize = 4096;
constexpr std::size_t kMinimumFrames = 16;
// Frames handed to the encoder per call (its count is a 32-bit value).
constexpr std::size_t kFramesPerCall = std::size_t{1} << 16;

// ---- encoding --------------------------------------------------------------

// Collects the encoder's output in memory. The encoder seeks back at the end
// to fill in STREAMINFO (sample count and MD5 signature), so writes may land
// inside what was written before.
class MemoryEncoder : public FLAC::Encoder::Stream {
public:
    std::vector<std::uint8_t> bytes;

protected:
    FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t size,
                                                  uint32_t /*samples*/, uint32_t /*current_frame*/) override {
        // Frames are appended; only the final STREAMINFO lands inside.
        const std::size_t inside = std::min(size, bytes.size() - pos_);
        std::memcpy(bytes.data() + pos_, buffer, inside);
        bytes.insert(bytes.end(), buffer + inside, buffer + size);
        pos_ += size;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 offset) override {
        if (offset > bytes.size()) {
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        pos_ = static_cast<std::size_t>(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64* offset) override {
        *offset = pos_;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

private:
    std::size_t pos_ = 0;
};

std::string encoder_state_text(const MemoryEncoder& encoder) {
    return encoder.get_state().as_cstring();
}

// libFLAC always writes a VORBIS_COMMENT block (its vendor string) after
// STREAMINFO. The stored streams hold STREAMINFO alone, so every other
// metadata block is dropped and STREAMINFO marked as the last one.
std::expected<void, std::string> keep_only_streaminfo(std::vector<std::uint8_t>& stream) {
    const std::vector<std::uint8_t>& in = stream;
    if (in.size() < 4 || std::memcmp(in.data(), "fLaC", 4) != 0) {
        return std::unexpected(std::string("encoder output lacks the stream marker"));
    }
    std::size_t pos = 4;
    std::optional<std::pair<std::size_t, std::size_t>> streaminfo; // offset and length of the whole block
    while (true) {
        if (pos + 4 > in.size()) {
            return std::unexpected(std::string("encoder output ends inside its metadata"));
        }
        const bool last = (in[pos] & 0x80) != 0;
        const int type = in[pos] & 0x7F;
        const std::size_t length =
            (std::size_t{in[pos + 1]} << 16) | (std::size_t{in[pos + 2]} << 8) | in[pos + 3];
        if (pos + 4 + length > in.size()) {
            return std::unexpected(std::string("encoder output ends inside its metadata"));
        }
        if (type == FLAC__METADATA_TYPE_STREAMINFO) {
            streaminfo.emplace(pos, 4 + length);
        }
        pos += 4 + length;
        if (last) {
            break;
        }
    }
    if (!streaminfo) {
        return std::unexpected(std::string("encoder output has no STREAMINFO block"));
    }
    // In place: STREAMINFO moves up behind the marker, the frames follow it.
    const auto at = [&](std::size_t offset) { return stream.begin() + static_cast<std::ptrdiff_t>(offset); };
    std::copy(at(streaminfo->first), at(streaminfo->first + streaminfo->second), at(4));
    stream[4] = static_cast<std::uint8_t>(0x80 | FLAC__METADATA_TYPE_STREAMINFO);
    stream.erase(at(4 + streaminfo->second), at(pos));
    return {};
}

// ---- decoding --------------------------------------------------------------

// Reads a stream from memory and gathers the samples interleaved. The first
// error of any kind is kept and stops the decoding: libFLAC would otherwise
// resynchronise past a damaged frame (or fill it with silence) and carry on.
// Frames per stream byte that the STREAMINFO sample count is believed up to
// when reserving room for the samples.
constexpr std::uint64_t kFlacHintSamplesPerByte = 16;

class MemoryDecoder : public FLAC::Decoder::Stream {
public:
    // Decodes at most `max_frames` frames; a stream that holds more is
    // refused, or cut there.
    MemoryDecoder(std::span<const std::uint8_t> data, std::uint64_t max_frames, bool refuse_longer)
        : data_(data), max_frames_(max_frames), refuse_longer_(refuse_longer) {}

    std::optional<std::string> error;
    int streaminfo_blocks = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    float scale = 1.0f;
    std::vector<float> samples;
    // Offset just past the metadata or the last complete frame.
    FLAC__uint64 decoded_end = 0;
    // Decoding stopped at max_frames with frames still to come.
    bool cut = false;

    void fail(std::string text) {
        if (!error) {
            error = std::move(text);
        }
    }

    void note_position() {
        FLAC__uint64 position = 0;
        if (get_decode_position(&position)) {
            decoded_end = position;
        }
    }

protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override {
        // After an error nothing more is read: libFLAC would otherwise go
        // on looking for the next frame through the rest of the stream
        // (through gigabytes of zeros, a byte at a time).
        if (error) {
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        if (pos_ >= data_.size()) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        const std::size_t n = std::min(*bytes, data_.size() - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 offset) override {
        if (offset > data_.size()) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
        pos_ = static_cast<std::size_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* offset) override {
        *offset = pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* length) override {
        *length = data_.size();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    bool eof_callback() override { return pos_ >= data_.size(); }

    void metadata_callback(const FLAC__StreamMetadata* metadata) override {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) {
            return;
        }
        ++streaminfo_blocks;
        if (streaminfo_blocks > 1) {
            fail("FLAC stream has more than one STREAMINFO block");
            return;
        }
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        if (info.channels > std::numeric_limits<std::uint16_t>::max()) {
            fail("invalid FLAC channels");
            return;
        }
        if ((info.channels != 1 && info.channels != 2) || info.bits_per_sample < 1 ||
            info.bits_per_sample > 32) {
            fail("unsupported FLAC stream format");
            return;
        }
        if (refuse_longer_ && info.total_samples > max_frames_) {
            fail(longer_text());
            return;
        }
        sample_rate = info.sample_rate;
        channels = info.channels;
        scale = static_cast<float>(std::ldexp(1.0, static_cast<int>(info.bits_per_sample) - 1));
        if (info.total_samples > 0) {
            // A hint only, believed up to what the stream's bytes could hold
            // at a generous compression ratio: a damaged or hostile header of
            // a few bytes must not reserve hundreds of megabytes. Longer audio
            // grows the vector as its frames decode.
            const std::uint64_t plausible = std::uint64_t{kFlacHintSamplesPerByte} * data_.size();
            const std::uint64_t hinted =
                std::min({info.total_samples, plausible, std::uint64_t{1} << 26, max_frames_});
            samples.reserve(static_cast<std::size_t>(hinted * info.channels));
        }
    }

    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[]) override {
        if (streaminfo_blocks == 0) {
            fail("FLAC stream has no STREAMINFO block");
        } else if (frame->header.channels != channels) {
            fail("FLAC frame channel count differs from STREAMINFO");
        }
        if (error) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Never more than max_frames: the frame that passes them fails the
        // stream, or is the last one taken, cut to fit.
        std::uint32_t n = frame->header.blocksize;
        const std::uint64_t have = samples.size() / channels;
        if (n > max_frames_ - have) {
            if (refuse_longer_) {
                fail(longer_text());
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            n = static_cast<std::uint32_t>(max_frames_ - have);
            cut = true;
        }
        const std::size_t base = samples.size();
        samples.resize(base + std::size_t{n} * channels);
        float* out = samples.data() + base;
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                *out++ = static_cast<float>(buffer[c][i]) / scale;
            }
        }
        if (cut) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        note_position();
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void error_callback(FLAC__StreamDecoderErrorStatus status) override {
        fail(FLAC__StreamDecoderErrorStatusString[status]);
    }

private:
    std::string longer_text() const {
        return fmt::format("FLAC stream holds more than {} frames, an hour at 48 kHz", max_frames_);
    }

    std::span<const std::uint8_t> data_;
    std::uint64_t max_frames_;
    bool refuse_longer_;
    std::size_t pos_ = 0;
};

std::expected<DecodedFlac, std::string> decode_stream(std::span<const std::uint8_t> flac,
                                                      std::uint64_t max_frames, bool refuse_longer) {
    MemoryDecoder decoder(flac, max_frames, refuse_longer);
    if (!decoder) {
        return std::unexpected(std::string("cannot allocate the FLAC decoder"));
    }
    decoder.set_md5_checking(false);
    if (const FLAC__StreamDecoderInitStatus status = decoder.init();
        status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return std::unexpected(std::string(FLAC__StreamDecoderInitStatusString[status]));
    }

    const bool metadata_read = decoder.process_until_end_of_metadata();
    decoder.note_position();
    const bool stream_read = metadata_read && !decoder.error && decoder.process_until_end_of_stream();
    if (decoder.error) {
        return std::unexpected(*decoder.error);
    }
    // A cut stream ends at its last frame taken: what follows is not looked at.
    if (!decoder.cut) {
        if (!stream_read) {
            return std::unexpected(std::string(decoder.get_state().as_cstring()));
        }
        if (decoder.streaminfo_blocks == 0) {
            return std::unexpected(std::string("FLAC stream has no STREAMINFO block"));
        }
        // libFLAC ends quietly when the input stops inside a frame; every
        // byte must belong to the metadata or to a complete frame.
        if (decoder.decoded_end != flac.size()) {
            return std::unexpected(fmt::format("FLAC stream is truncated: it ends inside a frame at byte {}",
                                               decoder.decoded_end));
        }
    }
    decoder.finish();

    DecodedFlac result;
    result.samples = std::move(decoder.samples);
    result.sample_rate = decoder.sample_rate;
    result.channels = static_cast<std::uint16_t>(decoder.channels);
    return result;
}

} // namespace

std::expected<std::vector<std::uint8_t>, StoreError>
encode_flac(std::span<const float> samples, std::uint32_t sample_rate, std::uint16_t channels) {
    const std::size_t padded = std::max(samples.size(), kMinimumFrames * channels);
    MemoryEncoder encoder;
    if (!encoder) {
        return std::unexpected(StoreError::invalid("FLAC config: cannot allocate the encoder"));
    }
    // Room for the stream up front: 16-bit samples never grow past their
    // raw size by more than the frame headers, and the headers and metadata
    // fit in the rest.
    encoder.bytes.reserve(padded * 2 + padded / 64 + 8192);
    const std::uint64_t frames = channels == 0 ? 0 : padded / channels;
    // libFLAC 1.4 encodes on the calling thread only; with that encoder the
    // worker count it chooses is one.
    const bool configured =
        encoder.set_verify(false) && encoder.set_streamable_subset(true) && encoder.set_channels(channels) &&
        encoder.set_bits_per_sample(16) && encoder.set_sample_rate(sample_rate) &&
        encoder.set_compression_level(5) && encoder.set_blocksize(kBlockSize) &&
        encoder.set_do_mid_side_stereo(true) && encoder.set_loose_mid_side_stereo(false) &&
        encoder.set_apodization("tukey(0.4)") && encoder.set_max_lpc_order(10) &&
        encoder.set_qlp_coeff_precision(15) && encoder.set_do_qlp_coeff_prec_search(false) &&
        encoder.set_do_escape_coding(false) && encoder.set_do_exhaustive_model_search(false) &&
        encoder.set_total_samples_estimate(frames);
    if (!configured) {
        return std::unexpected(
            StoreError::invalid(fmt::format("FLAC config: {}", encoder_state_text(encoder))));
    }
    if (const FLAC__StreamEncoderInitStatus status = encoder.init();
        status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const std::string text = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                                     ? encoder_state_text(encoder)
                                     : FLAC__StreamEncoderInitStatusString[status];
        return std::unexpected(StoreError::invalid(fmt::format("FLAC config: {}", text)));
    }

    // Converted a call's frames at a time into one reused buffer: clamped,
    // scaled by 32767 and rounded half to even (±1.0 becomes ±32767); a
    // stream shorter than the minimum is padded with silence.
    std::vector<FLAC__int32> ints(std::min<std::size_t>(frames, kFramesPerCall) * channels);
    for (std::size_t frame = 0; frame < frames; frame += kFramesPerCall) {
        const std::size_t count = std::min<std::size_t>(kFramesPerCall, frames - frame);
        const std::size_t first = frame * channels;
        const std::size_t values = count * channels;
        const std::size_t given = first < samples.size() ? std::min(values, samples.size() - first) : 0;
        for (std::size_t i = 0; i < given; ++i) {
            const float clamped = std::min(1.0f, std::max(-1.0f, samples[first + i]));
            ints[i] = base::saturating_cast<FLAC__int32>(base::round_half_even(clamped * 32767.0f));
        }
        std::fill(ints.begin() + static_cast<std::ptrdiff_t>(given),
                  ints.begin() + static_cast<std::ptrdiff_t>(values), 0);
        if (!encoder.process_interleaved(ints.data(), static_cast<uint32_t>(count))) {
            const std::string text = encoder_state_text(encoder);
            encoder.finish();
            return std::unexpected(StoreError::invalid(fmt::format("FLAC encode: {}", text)));
        }
    }
    if (!encoder.finish()) {
        return std::unexpected(
            StoreError::invalid(fmt::format("FLAC write: {}", encoder_state_text(encoder))));
    }
    if (auto kept = keep_only_streaminfo(encoder.bytes); !kept) {
        return std::unexpected(StoreError::invalid(fmt::format("FLAC write: {}", kept.error())));
    }
    return std::move(encoder.bytes);
}

std::expected<DecodedFlac, std::string> decode_flac(std::span<const std::uint8_t> flac) {
    return decode_stream(flac, kMaxAudioFrames, true);
}

std::expected<DecodedFlac, std::string> decode_flac_prefix(std::span<const std::uint8_t> flac,
                                                           std::uint64_t frames) {
    return decode_stream(flac, frames, false);
}

} // namespace project_store
