// A voice portrait's picture: decoding a PNG file into premultiplied RGBA,
// and the accent colour the voice card takes from it.
#pragma once

#include "editor/ui/theme/palette.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace editor::ui::voice_rail {

// The decoder's output buffer may not exceed this many bytes (64 MiB); a
// larger picture is refused before anything is allocated for its rows. The
// same bound holds for any one chunk the decoder allocates.
inline constexpr std::size_t kPngMemoryLimit = 64u * 1024u * 1024u;

// Width x height pixels, four bytes each, rows top first, colour
// premultiplied by alpha.
struct PortraitPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes the first frame of a PNG: palettes and bit depths below 8 expanded,
// tRNS turned into alpha, 16-bit samples stripped to 8 bits, an opaque alpha
// added where there is none; grey becomes (l, l, l), and each channel is
// premultiplied as (c x a + 127) / 255. The error is the decoder's text (bad
// signature, chunk or checksum, truncated data) or the memory limit's.
std::expected<PortraitPixels, std::string> decode_png(std::span<const std::uint8_t> bytes);

// The accent colour: the mean of the premultiplied pixels weighted by
// (max(r, g, b) - min(r, g, b) + 64) x alpha, transparent pixels skipped;
// opaque. The default pink when every pixel is transparent.
Rgba8 accent_color(const PortraitPixels& pixels);

// The portrait accent of a voice without a usable picture.
inline constexpr Rgba8 kDefaultAccent{219, 39, 119, 255};

} // namespace editor::ui::voice_rail
