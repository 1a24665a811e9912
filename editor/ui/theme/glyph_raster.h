// Glyph bitmaps of TrueType faces made outside the toolkit's atlas builder,
// with the same stb_truetype calls, sizes, oversampling and padding, so the
// same pixels and metrics; on several threads, and without the toolkit's
// context (whose allocation counter is no thread's but the GUI thread's). The
// atlas then places the finished bitmaps (fonts.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace editor::ui {

// One face merged into a font: its bytes, the font's size in pixels, the
// horizontal oversampling and the code points it offers, as pairs of first
// and last (inclusive) ending at a zero.
struct GlyphSource {
    std::span<const unsigned char> ttf;
    float size = 0;
    int oversample = 1;
    const std::uint16_t* ranges = nullptr;
};

// A glyph's bitmap: `width` x `height` bytes at `offset` in its font's
// pixels, padding included (on the left and top, as the atlas builder lays
// it); the placement the atlas builder computes from it, relative to the
// bitmap's top-left corner: the drawn box (x0, y0)-(x1, y1) in the bitmap and
// the quad's offsets and advance in pixels.
struct RasterGlyph {
    std::uint32_t codepoint = 0;
    int width = 0;
    int height = 0;
    std::size_t offset = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float xoff = 0, yoff = 0, xoff2 = 0, yoff2 = 0, xadvance = 0;
};

// The glyphs of one font from its sources in order: each code point once,
// from the first source whose face has it, in ascending order within a
// source (as the atlas builder adds them).
struct RasterFont {
    std::vector<RasterGlyph> glyphs;
    std::vector<unsigned char> pixels;
};

// Runs task(0) .. task(count - 1) on the calling thread and up to
// `threads` - 1 more; returns when all have run, false when a task threw
// (the tasks not started by then are left out).
bool run_in_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// The threads a font bake uses: every core, at most 8.
unsigned font_bake_threads();

// Rasterises the glyphs of every font (each a list of sources), `padding`
// pixels around each as the atlas's, on up to `threads` threads. A face that
// stb_truetype cannot read gives no glyphs. None when `stop` was requested
// before the end, or memory ran out.
std::optional<std::vector<RasterFont>> rasterise_fonts(std::span<const std::vector<GlyphSource>> fonts,
                                                       int padding, unsigned threads,
                                                       std::stop_token stop = {});

} // namespace editor::ui
