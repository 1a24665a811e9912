// zstd bombs: frames of nothing but zero bytes, a few kilobytes that decode
// to as many bytes as asked. Made with the zstd streaming encoder fed one
// block of zeros at a time, so the test never holds the decoded size.
#pragma once

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace store_test {

// One frame of `bytes` zero bytes at level 3. Its header states the content
// size only when `declared`, as a frame written from a pipe would not.
inline std::vector<std::uint8_t> zero_frame(std::size_t bytes, bool declared) {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 3)));
    if (declared) {
        EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), bytes)));
    }
    const std::vector<std::uint8_t> zeros(ZSTD_CStreamInSize());
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
    std::size_t left = bytes;
    std::size_t pending = 1;
    while (left > 0 || pending != 0) {
        const std::size_t take = std::min(left, zeros.size());
        ZSTD_inBuffer input{zeros.data(), take, 0};
        const ZSTD_EndDirective mode = take == left ? ZSTD_e_end : ZSTD_e_continue;
        do {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            pending = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
            EXPECT_FALSE(ZSTD_isError(pending)) << ZSTD_getErrorName(pending);
            if (ZSTD_isError(pending)) {
                return {};
            }
            frame.insert(frame.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(output.pos));
        } while (input.pos < input.size || (mode == ZSTD_e_end && pending != 0));
        left -= take;
    }
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()),
              declared ? static_cast<unsigned long long>(bytes) : ZSTD_CONTENTSIZE_UNKNOWN);
    return frame;
}

} // namespace store_test
