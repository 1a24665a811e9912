/*
 * Reads WAV files into float samples and writes float samples as 16-bit PCM at 48 kHz. Reading
 * makes one forward pass over a single stream: the chunk walk settles the format and stops at the
 * first sample byte, and the sample loop carries on from that position, so nothing may move the
 * stream in between. Writing builds header and samples in one buffer that is flushed to a
 * temporary file, and the commit comes last, after all checks have passed. Errors inside the
 * header parser are plain text, which the public functions turn into StoreError.
 */
#include "project_store/wav.h"

#include "base/atomic_file.h"
#include "base/io_error.h"
#include "base/numeric.h"
#include "base/read_file.h"
#include "project_store/audio_track.h"

#include <fmt/core.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace project_store {

namespace {

// ---- reading ---------------------------------------------------------------

// A WAV file's lengths are 32-bit: no file is longer than its RIFF chunk of
// at most 4 GiB and the 8 bytes before it.
constexpr base::FileLimit kWavFileLimit{std::uint64_t{0xFFFFFFFF} + 8, "a WAV file"};

// The extensible tag only says that the real tag sits in the sub-format GUID, so after parsing a
// format is either PCM or float.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The sub-format GUIDs of the extensible format end in these 14 bytes; the
// first two hold the plain format tag.
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// unique_ptr skips its deleter for a null pointer, so fclose never gets one. Its result is dropped
// because these streams are only read.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters: 80 BB
// gives 0xBB80, 48000. The caller must have checked that two bytes are there.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// When parse_format_chunk returns one, `channels` and `bytes_per_sample` are at least 1, and
// decode_wav divides by both without checking again.
struct WavFormat {
    bool is_float = false;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;  // significant bits of a sample
    std::uint16_t bytes_per_sample = 0; // its container width
};

// Reads exactly `size` bytes; false at the end of the file or on an error.
bool read_exact(std::FILE* file, void* out, std::size_t size) {
    // With an item size of 1 fread counts bytes. A size of 0 succeeds, so an empty fmt chunk gets
    // through here and is refused by the parser as too short.
    return std::fread(out, 1, size, file) == size;
}

// Call it directly after the failed read, since it looks at the stream's error flag and at errno,
// which a later call could change.
std::string read_failure_text(std::FILE* file, std::string_view what) {
    if (std::ferror(file)) {
        return fmt::format("failed to read {}: {}", what, base::os_error_text(errno));
    }
    return fmt::format("unexpected end of file while reading {}", what);
}

// Works on the chunk's body alone, at fixed offsets: tag 0, channels 2, sample rate 4, block
// alignment 12, bits 14. The byte rate at offset 8 is not read.
std::expected<WavFormat, std::string> parse_format_chunk(const std::vector<std::uint8_t>& chunk) {
    if (chunk.size() < 16) {
        return std::unexpected(fmt::format("format chunk of {} bytes is too short", chunk.size()));
    }
    std::uint16_t tag = le16(chunk.data());
    WavFormat format;
    format.channels = le16(chunk.data() + 2);
    format.sample_rate = le32(chunk.data() + 4);
    const std::uint16_t block_align = le16(chunk.data() + 12);
    format.bits_per_sample = le16(chunk.data() + 14);

    if (tag == kFormatExtensible) {
        // The extension's own size is at offset 16 and must cover 22 bytes: valid bits (2),
        // channel mask (4, not read) and the GUID (16), which begins at 24 and so ends at 40.
        if (chunk.size() < 40 || le16(chunk.data() + 16) < 22) {
            return std::unexpected(std::string("extensible format chunk is too short"));
        }
        const std::uint16_t valid_bits = le16(chunk.data() + 18);
        const std::uint8_t* guid = chunk.data() + 24;
        if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), guid + 2)) {
            return std::unexpected(std::string("unsupported extensible sub-format"));
        }
        // The inner tag replaces the outer one and is checked again, so an extensible tag nested
        // inside the GUID is refused.
        tag = le16(guid);
        if (tag != kFormatPcm && tag != kFormatFloat) {
            return std::unexpected(fmt::format("unsupported extensible sub-format {}", tag));
        }
        // The container width stays the block alignment's; the valid bits
        // are what the samples hold.
        if (valid_bits != 0) {
            // 24 valid bits in a 4-byte container give bits 24 and width 4, which sample_kind
            // later refuses. Zero valid bits keep the value from offset 14.
            format.bits_per_sample = valid_bits;
        }
    } else if (tag != kFormatPcm && tag != kFormatFloat) {
        return std::unexpected(fmt::format("unsupported format tag {}", tag));
    }
    format.is_float = tag == kFormatFloat;

    // Has to come before the remainder below, which would otherwise divide by zero.
    if (format.channels == 0) {
        return std::unexpected(std::string("format chunk declares no channels"));
    }
    // A zero alignment would give a sample width of 0, by which decode_wav divides. Alignment 6
    // with 2 channels gives 3 bytes a sample; alignment 5 is refused.
    if (block_align == 0 || block_align % format.channels != 0) {
        return std::unexpected(
            fmt::format("block alignment {} does not fit {} channels", block_align, format.channels));
    }
    format.bytes_per_sample = static_cast<std::uint16_t>(block_align / format.channels);
    return format;
}

// `data_length` is what the chunk header claims, not what the file holds.
struct WavHeader {
    WavFormat format;
    std::uint32_t data_length = 0;
};

// The bytes from the read position to the end of a regular file; 0 when that
// is unknown (a pipe, or a failed query).
std::size_t bytes_left(std::FILE* file) {
    struct stat info;
    const long position = std::ftell(file);
    // The last test keeps the subtraction below from going negative and turning into a huge
    // unsigned size.
    if (position < 0 || ::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < position) {
        return 0;
    }
    return static_cast<std::size_t>(info.st_size - position);
}

// Walks the RIFF chunks up to the start of the data chunk, which must come
// after the format chunk. Other chunks are skipped (with their pad byte).
std::expected<WavHeader, std::string> read_header(std::FILE* file) {
    std::uint8_t riff[12];
    if (!read_exact(file, riff, sizeof riff)) {
        return std::unexpected(read_failure_text(file, "the RIFF header"));
    }
    if (std::memcmp(riff, "RIFF", 4) != 0) {
        return std::unexpected(std::string("no RIFF tag found"));
    }
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return std::unexpected(std::string("no WAVE tag found"));
    }

    // Empty until the fmt chunk is read; it detects a second one, a data chunk that comes too
    // early, and which chunk to report missing at the end.
    std::optional<WavFormat> format;
    while (true) {
        std::uint8_t header[8];
        if (!read_exact(file, header, sizeof header)) {
            // A header cut off after 1 to 7 bytes also counts as the end of the file here.
            if (!std::ferror(file) && std::feof(file)) {
                return std::unexpected(std::string(format ? "no data chunk found" : "no fmt chunk found"));
            }
            return std::unexpected(read_failure_text(file, "a chunk header"));
        }
        const std::uint32_t length = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (format) {
                return std::unexpected(std::string("more than one fmt chunk"));
            }
            // Limits the allocation below, as the length field alone could ask for almost 4 GiB.
            if (length > 4096) {
                return std::unexpected(fmt::format("fmt chunk of {} bytes is too long", length));
            }
            std::vector<std::uint8_t> chunk(length);
            if (!read_exact(file, chunk.data(), chunk.size())) {
                return std::unexpected(read_failure_text(file, "the fmt chunk"));
            }
            auto parsed = parse_format_chunk(chunk);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            format = *parsed;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!format) {
                return std::unexpected(std::string("data chunk comes before the fmt chunk"));
            }
            // The stream now stands on the first sample byte. Chunks after the data chunk are not
            // looked at.
            return WavHeader{*format, length};
        } else if (std::fseek(file, static_cast<long>(length), SEEK_CUR) != 0) {
            // The condition above does the skipping. Seeking past the end of a regular file
            // succeeds, so a chunk that is cut short shows up as the end of the file at the next
            // header read.
            return std::unexpected(read_failure_text(file, "a chunk"));
        }
        // Chunks of odd length are followed by one pad byte.
        if (length % 2 == 1 && std::fseek(file, 1, SEEK_CUR) != 0) {
            return std::unexpected(read_failure_text(file, "a chunk"));
        }
    }
}

// How one stored sample becomes a float, or nothing for a combination of
// kind, container width and bits this reader does not handle.
enum class SampleKind { U8, I16, I24, I32, F32 };

// Floats must be 32 bits in 4 bytes, and integers must fill their container: 24 bits in 3 bytes
// pass, 24 in 4 do not.
std::optional<SampleKind> sample_kind(const WavFormat& f) {
    if (f.is_float) {
        return f.bytes_per_sample == 4 && f.bits_per_sample == 32 ? std::optional(SampleKind::F32)
                                                                  : std::nullopt;
    }
    if (f.bytes_per_sample * 8 != f.bits_per_sample) {
        return std::nullopt;
    }
    switch (f.bits_per_sample) {
    case 8:
        return SampleKind::U8;
    case 16:
        return SampleKind::I16;
    case 24:
        return SampleKind::I24;
    case 32:
        return SampleKind::I32;
    default:
        return std::nullopt;
    }
}

// Integers are divided by half their range, so the lowest value becomes exactly -1.0. `p` must
// point at a full container of the given kind.
float convert_sample(SampleKind kind, const std::uint8_t* p) {
    switch (kind) {
    case SampleKind::U8:
        // 8-bit samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
        // 0.9921875.
        return static_cast<float>(int{p[0]} - 128) / 128.0f;
    case SampleKind::I16:
        return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case SampleKind::I24: {
        // Sign-extend from bit 23.
        const std::int32_t v =
            static_cast<std::int32_t>((std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) |
                                      (std::uint32_t{p[2]} << 24)) >>
            8;
        // The bytes FF FF FF become -1 and so -1/8388608.
        return static_cast<float>(v) / 8388608.0f;
    }
    case SampleKind::I32:
        // A float keeps 24 significant bits, so the largest values round up: 2147483647 gives
        // exactly 1.0.
        return static_cast<float>(static_cast<std::int32_t>(le32(p))) / 2147483648.0f;
    case SampleKind::F32:
        // The bits are taken as they are, so NaN, infinities and values beyond 1.0 reach the
        // caller.
        return std::bit_cast<float>(le32(p));
    }
    return 0.0f;
}

// ---- writing ---------------------------------------------------------------

constexpr std::uint32_t kWriteSampleRate = 48000;
// The 44 header bytes and 2 for each sample reach 65536 exactly, after 32746 samples, so the
// buffer does not outgrow its reservation.
constexpr std::size_t kWriteBufferSize = std::size_t{64} << 10;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, matching le32: 36 is written as 24 00 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A failed write is the store's input-output case, naming the file.
StoreError writer_error(const std::filesystem::path& path, const base::IoError& error) {
    return StoreError::io({.code = error.code,
                           .message = fmt::format("failed to write `{}`: {}", path.string(), error.message)});
}

} // namespace

// Every failure, a read error included, comes back as the Invalid case, and samples decoded before
// it are dropped.
std::expected<WavAudio, StoreError> decode_wav(const std::filesystem::path& path) {
    auto opened = base::open_within(path, kWavFileLimit);
    if (!opened) {
        return std::unexpected(StoreError::invalid(fmt::format("WAV decode: {}", opened.error().message)));
    }
    // The stream owns the descriptor only once fdopen has succeeded, so the release waits until
    // after the null check.
    File file(::fdopen(opened->fd.get(), "rb"));
    if (!file) {
        return std::unexpected(
            StoreError::invalid(fmt::format("WAV decode: {}", base::os_error_text(errno))));
    }
    opened->fd.release(); // the stream closes it now
    auto header = read_header(file.get());
    if (!header) {
        return std::unexpected(StoreError::invalid(fmt::format("WAV decode: {}", header.error())));
    }
    const WavFormat& format = header->format;
    WavAudio audio;
    audio.sample_rate = format.sample_rate;
    audio.channels = format.channels;

    // Whole samples only; a trailing partial sample is ignored.
    const std::size_t count = header->data_length / format.bytes_per_sample;
    // Returns before the sample kind is checked: a file without samples gives empty audio with its
    // rate and channels even in an unsupported width.
    if (count == 0) {
        return audio;
    }
    if (count / format.channels > kMaxAudioFrames) {
        return std::unexpected(StoreError::invalid(
            fmt::format("WAV decode: the data chunk holds {} frames, more than the {} of an hour at 48 kHz",
                        count / format.channels, kMaxAudioFrames)));
    }
    const std::optional<SampleKind> kind = sample_kind(format);
    if (!kind) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "unsupported WAV sample: {} {} bits in {} bytes", format.is_float ? "float" : "integer",
            format.bits_per_sample, format.bytes_per_sample)));
    }

    // The header's length is not trusted for the allocation up front: room is
    // made for at most the samples the file still holds, and a file that ends
    // early fails when its bytes run out.
    const std::size_t width = format.bytes_per_sample;
    // If the header claims 1000000 two-byte samples and 2000 bytes are left, room is made for
    // 1000. When the rest is unknown nothing is reserved and the vector grows as it fills.
    audio.samples.reserve(std::min(count, bytes_left(file.get()) / width));
    // Holds a whole number of samples, at most 16384, so none is split between two batches.
    std::vector<std::uint8_t> buffer(width * std::min<std::size_t>(count, 16384));
    std::size_t remaining = count;
    while (remaining > 0) {
        const std::size_t batch = std::min(remaining, buffer.size() / width);
        const std::size_t got = std::fread(buffer.data(), 1, batch * width, file.get());
        const std::size_t whole = got / width;
        for (std::size_t i = 0; i < whole; ++i) {
            audio.samples.push_back(convert_sample(*kind, buffer.data() + i * width));
        }
        if (whole < batch) {
            // The position counts the samples already converted: with 20000 declared and 100 read
            // in the second batch, it is 16384 + 100 = 16484.
            return std::unexpected(StoreError::invalid(fmt::format("{} (sample {} of {})",
                                                                   read_failure_text(file.get(), "a sample"),
                                                                   count - remaining + whole, count)));
        }
        remaining -= batch;
    }
    return audio;
}

std::expected<void, StoreError> write_pcm_wav(const std::filesystem::path& path,
                                              std::span<const float> samples, std::uint16_t channels) {
    if (channels == 0) {
        return std::unexpected(StoreError::invalid("WAV channel count must be at least 1"));
    }
    // The RIFF length is 36 plus the data length, both 32-bit: larger data
    // would wrap and leave a file whose header lies about its size.
    constexpr std::uint64_t kMaxDataLength = 0xFFFFFFFFull - 36;
    // At the limit of 2147483629 samples the data takes 4294967258 bytes, and adding 36 still fits
    // in 32 bits.
    if (samples.size() > kMaxDataLength / 2) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "WAV data of {} samples is too large for the 32-bit lengths of a WAV file", samples.size())));
    }
    const std::uint32_t data_length = static_cast<std::uint32_t>(samples.size() * 2);

    // The writer's own temporary name: the next writer in the folder removes
    // it when this process was killed outright.
    auto temporary = base::AtomicFile::create(path);
    if (!temporary) {
        return std::unexpected(writer_error(path, temporary.error()));
    }
    const std::filesystem::path temporary_path = temporary->temporary_path();

    std::vector<std::uint8_t> buffer;
    buffer.reserve(kWriteBufferSize);
    buffer.insert(buffer.end(), {'R', 'I', 'F', 'F'});
    // The 36 bytes are "WAVE" (4), the fmt chunk with its header (8 + 16) and the data chunk's
    // header (8). Two samples give 40, in a file of 48 bytes.
    put32(buffer, 36 + data_length);
    buffer.insert(buffer.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(buffer, 16);
    put16(buffer, 1);
    put16(buffer, channels);
    put32(buffer, kWriteSampleRate);
    // Bytes per second: 192000 for stereo.
    put32(buffer, kWriteSampleRate * 2 * std::uint32_t{channels});
    put16(buffer, static_cast<std::uint16_t>(2 * channels));
    put16(buffer, 16);
    buffer.insert(buffer.end(), {'d', 'a', 't', 'a'});
    // The sample count is known beforehand, so the lengths are final here and no seek back is
    // needed.
    put32(buffer, data_length);

    const auto flush = [&]() -> std::expected<void, StoreError> {
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        if (auto written = temporary->write(bytes); !written) {
            return std::unexpected(writer_error(temporary_path, written.error()));
        }
        // Clearing keeps the capacity, so later rounds reuse the same memory.
        buffer.clear();
        return {};
    };
    for (float sample : samples) {
        // Must come before the clamp, which would turn an infinity into full scale and let a NaN
        // through.
        if (!std::isfinite(sample)) {
            return std::unexpected(StoreError::invalid("WAV contains non-finite sample"));
        }
        // Full scale is 32767 both ways, so -32768 is never written. 0.5 scales to 16383.5 and
        // rounds to the even 16384.
        const float scaled = base::round_half_even(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
        // The cast to unsigned keeps the two's complement bits: -1 is stored as FF FF.
        put16(buffer, static_cast<std::uint16_t>(base::saturating_cast<std::int16_t>(scaled)));
        if (buffer.size() >= kWriteBufferSize) {
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
        }
    }
    // Writes what the loop left in the buffer; with no samples at all, that is the header alone.
    if (auto flushed = flush(); !flushed) {
        return flushed;
    }
    // Comes after the samples are written but before the commit, so 5 samples for 2 channels end
    // in an error and are not committed.
    if (samples.size() % channels != 0) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "WAV sample count {} is not a multiple of the channel count {}", samples.size(), channels)));
    }
    if (auto finished = temporary->finish(); !finished) {
        return std::unexpected(writer_error(temporary_path, finished.error()));
    }
    if (auto committed = temporary->commit(); !committed) {
        // This error is passed on as it is, without the path that writer_error puts in front.
        return std::unexpected(StoreError::io(std::move(committed.error())));
    }
    return {};
}

} // namespace project_store
