#include "project_store/array_codec.h"

#include "base/io_error.h"
#include "base/numeric.h"

#include <fmt/core.h>
// The decoder's stable output buffer is one of the advanced parameters,
// declared only on request.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace project_store {

namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxDeleter {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

constexpr int kCompressionLevel = 3;

// The largest window a frame may ask the decoder to hold: 8 MiB, the size the
// zstd format recommends every decoder support. Every compression level up to 19
// stays within it (our own level 3 uses 2 MiB at most); only the "ultra"
// levels and long-distance mode go past it. Without the bound a frame header of
// a few bytes could make the decoder allocate 128 MiB before any block is read.
constexpr int kMaxWindowLog = 23;

constexpr std::size_t kMaxArrayBytes = kMaxStageArrayValues * 4;

std::uint32_t to_little_endian(std::uint32_t bits) {
    if constexpr (std::endian::native == std::endian::big) {
        return __builtin_bswap32(bits);
    }
    return bits;
}

// The sum of the content sizes the frames of `payload` declare, or none
// when a frame declares none or the frames cannot be walked (the decoder then
// says what is wrong). Skippable frames declare 0.
std::optional<unsigned long long> declared_size(std::span<const std::uint8_t> payload) {
    unsigned long long total = 0;
    std::size_t at = 0;
    while (at < payload.size()) {
        const std::uint8_t* frame = payload.data() + at;
        const std::size_t rest = payload.size() - at;
        const unsigned long long size = ZSTD_getFrameContentSize(frame, rest);
        const std::size_t length = ZSTD_findFrameCompressedSize(frame, rest);
        if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || ZSTD_isError(length)) {
            return std::nullopt;
        }
        total = base::saturating_add(total, size);
        at += length;
    }
    return total;
}

// A streaming decoder held to the window bound. With `stable_output` it
// writes each block straight into the one output buffer it is given for
// the whole payload, instead of into a window of its own that is then
// copied out; that buffer then must not move, and what the decoder wrote
// into it must stay as written, because later blocks refer back to it.
std::expected<std::unique_ptr<ZSTD_DCtx, DCtxDeleter>, std::string> make_decoder(bool stable_output) {
    std::unique_ptr<ZSTD_DCtx, DCtxDeleter> dctx(ZSTD_createDCtx());
    if (!dctx) {
        return std::unexpected(std::string("zstd: cannot allocate a decompression context"));
    }
    std::size_t rc = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
    if (!ZSTD_isError(rc) && stable_output) {
        rc = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1);
    }
    if (ZSTD_isError(rc)) {
        return std::unexpected(fmt::format("zstd: {}", ZSTD_getErrorName(rc)));
    }
    return dctx;
}

// One call of the decoder, which returns 0 exactly when it has completed a
// frame (it moves on to the next frame by itself). An output buffer too
// small for the next block fails with `over`, other failures with the
// decoder's own text.
std::expected<std::size_t, std::string> decode_step(ZSTD_DCtx* dctx, ZSTD_outBuffer& output,
                                                    ZSTD_inBuffer& input, const std::string& over) {
    const std::size_t rc = ZSTD_decompressStream(dctx, &output, &input);
    if (ZSTD_getErrorCode(rc) == ZSTD_error_dstSize_tooSmall) {
        return std::unexpected(over);
    }
    if (ZSTD_isError(rc)) {
        return std::unexpected(fmt::format("zstd: {}", ZSTD_getErrorName(rc)));
    }
    return rc;
}

// A payload whose input ends before its last frame does.
std::string cut_off() {
    return "zstd: incomplete frame: the input ends inside a frame";
}

// The number of bytes the payload decodes to, counted through a small
// scratch buffer without keeping them; past `limit` bytes it stops with
// the message `over`.
std::expected<std::size_t, std::string> count_decoded(std::span<const std::uint8_t> payload,
                                                      std::size_t limit, const std::string& over) {
    auto dctx = make_decoder(false);
    if (!dctx) {
        return std::unexpected(std::move(dctx.error()));
    }
    std::vector<std::uint8_t> scratch(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input{payload.data(), payload.size(), 0};
    std::size_t produced = 0;
    std::size_t last = 0;
    while (input.pos < input.size) {
        // A full output buffer may hold back more data for the same input.
        ZSTD_outBuffer output{};
        do {
            output = ZSTD_outBuffer{scratch.data(), scratch.size(), 0};
            auto step = decode_step(dctx->get(), output, input, over);
            if (!step) {
                return std::unexpected(std::move(step.error()));
            }
            last = *step;
            produced += output.pos;
            if (produced > limit) {
                return std::unexpected(over);
            }
        } while (output.pos == output.size && last != 0);
    }
    if (last != 0) {
        return std::unexpected(cut_off());
    }
    return produced;
}

// Decodes the payload straight into `into`; frames decoding past its end
// stop with the message `over`. The decoder is handed the payload a part at
// a time, and `seen(decoded)` is told how many bytes are decoded after each
// part, while the last of them are still in the cache. Returns the number
// of bytes decoded.
template <class Seen>
std::expected<std::size_t, std::string> decode_into(std::span<const std::uint8_t> payload,
                                                    std::span<std::uint8_t> into, const std::string& over,
                                                    Seen seen) {
    auto dctx = make_decoder(true);
    if (!dctx) {
        return std::unexpected(std::move(dctx.error()));
    }
    // 32 KiB of a mel array's payload (which compresses about 27 to 1)
    // decode to under a megabyte, so each part's values are checked while
    // still in the core's cache. A part ending inside a block costs the
    // decoder a copy of that block's compressed bytes.
    constexpr std::size_t kPart = std::size_t{32} << 10;
    ZSTD_outBuffer output{into.data(), into.size(), 0};
    ZSTD_inBuffer input{payload.data(), 0, 0};
    std::size_t last = 0;
    // With the output buffer stable, the decoder holds back nothing: each
    // call decodes what its input holds, up to the end of a frame.
    while (input.pos < payload.size()) {
        input.size = input.pos + std::min(kPart, payload.size() - input.pos);
        auto step = decode_step(dctx->get(), output, input, over);
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
        last = *step;
        seen(output.pos);
    }
    if (last != 0) {
        return std::unexpected(cut_off());
    }
    return output.pos;
}

} // namespace

std::expected<std::vector<std::uint8_t>, StoreError> encode_f32_zstd(std::span<const float> values) {
    // An array no reader would take back is not stored.
    if (values.size() > kMaxStageArrayValues) {
        return std::unexpected(StoreError::invalid(
            fmt::format("array of {} values is over the limit of {} values a stage array holds",
                        values.size(), kMaxStageArrayValues)));
    }
    if (!base::all_finite(values)) {
        return std::unexpected(StoreError::invalid("array contains non-finite f32"));
    }
    // The values' own bytes are the little-endian layout on such machines;
    // elsewhere they are laid out first.
    std::vector<std::uint8_t> swapped;
    std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(values.data()),
                                      values.size_bytes());
    if constexpr (std::endian::native != std::endian::little) {
        swapped.resize(values.size_bytes());
        std::uint8_t* out = swapped.data();
        for (float value : values) {
            const std::uint32_t bits = to_little_endian(std::bit_cast<std::uint32_t>(value));
            std::memcpy(out, &bits, 4);
            out += 4;
        }
        raw = swapped;
    }

    std::unique_ptr<ZSTD_CCtx, CCtxDeleter> cctx(ZSTD_createCCtx());
    if (!cctx) {
        return std::unexpected(StoreError::io(base::io_error("zstd: cannot allocate a compression context")));
    }
    auto failed = [](std::size_t code) {
        return StoreError::io(base::io_error(fmt::format("zstd: {}", ZSTD_getErrorName(code))));
    };
    if (std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kCompressionLevel);
        ZSTD_isError(rc)) {
        return std::unexpected(failed(rc));
    }

    // The streaming encoder, fed the whole input and told to end the frame.
    std::vector<std::uint8_t> compressed(ZSTD_compressBound(raw.size()));
    ZSTD_inBuffer input{raw.data(), raw.size(), 0};
    ZSTD_outBuffer output{compressed.data(), compressed.size(), 0};
    while (true) {
        const std::size_t remaining = ZSTD_compressStream2(cctx.get(), &output, &input, ZSTD_e_end);
        if (ZSTD_isError(remaining)) {
            return std::unexpected(failed(remaining));
        }
        if (remaining == 0) {
            break;
        }
        // The bound makes this rare; grow and go on flushing.
        compressed.resize(compressed.size() + remaining + ZSTD_CStreamOutSize());
        output.dst = compressed.data();
        output.size = compressed.size();
    }
    compressed.resize(output.pos);
    return compressed;
}

std::expected<base::FloatArray, std::string> decode_f32_zstd(std::span<const std::uint8_t> payload) {
    // The decoded size is bounded before anything is allocated for it. Frames
    // that all declare their content size (our own always do) are held to
    // the sum, which must be within the limit. Frames that do not are first
    // decoded into a small scratch buffer and only counted, up to the limit,
    // so that a row decoding to gigabytes costs time but no memory.
    const std::optional<unsigned long long> declared = declared_size(payload);
    if (declared && *declared > kMaxArrayBytes) {
        return std::unexpected(fmt::format("frames declare {} bytes, over the {}-byte limit of a stage array",
                                           *declared, kMaxArrayBytes));
    }
    std::size_t limit = 0;
    if (declared) {
        limit = static_cast<std::size_t>(*declared);
    } else {
        auto counted = count_decoded(
            payload, kMaxArrayBytes,
            fmt::format("frames decode past the {}-byte limit of a stage array", kMaxArrayBytes));
        if (!counted) {
            return std::unexpected(std::move(counted.error()));
        }
        limit = *counted;
    }

    // The decoder writes straight into the array, sized to the limit, and
    // cannot write past it. A header that lies costs an array of the size it
    // declares before the decoder finds the lie: no more than a few honest
    // kilobytes of zeros that decode to the same size, within a stage
    // array's bound. Sized without a value, the array is not zero-filled
    // first: only the floats the decoder wrote are read or kept.
    base::FloatArray values((limit + 3) / 4);
    const std::string over = fmt::format("frames decode past the {} bytes {}", limit,
                                         declared ? "they declare" : "counted before");
    // On a little-endian machine the values are final as decoded, so each
    // part's values are checked for non-finite ones while still in the
    // cache instead of in a pass of its own over the whole array.
    constexpr bool kCheckWhileDecoding = std::endian::native == std::endian::little;
    std::size_t checked = 0;
    bool finite = true;
    auto check = [&](std::size_t produced) {
        if constexpr (kCheckWhileDecoding) {
            const std::span<const float> part(values.data() + checked, produced / 4 - checked);
            finite = finite && base::all_finite(part);
            checked = produced / 4;
        }
    };
    auto decoded =
        decode_into(payload, std::span(reinterpret_cast<std::uint8_t*>(values.data()), limit), over, check);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }

    if (*decoded % 4 != 0) {
        return std::unexpected(fmt::format("decoded byte length {} is not a multiple of four", *decoded));
    }
    values.resize(*decoded / 4);
    if constexpr (std::endian::native != std::endian::little) {
        for (float& value : values) {
            value = std::bit_cast<float>(to_little_endian(std::bit_cast<std::uint32_t>(value)));
        }
    }
    if (kCheckWhileDecoding) {
        finite = finite && base::all_finite(std::span<const float>(values).subspan(checked));
    } else {
        finite = base::all_finite(values);
    }
    if (!finite) {
        return std::unexpected(std::string("decoded array contains non-finite f32"));
    }
    return values;
}

} // namespace project_store
