#include "editor/ui/theme/glyph_raster.h"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <exception>
#include <memory>
#include <thread>

namespace editor::ui {

namespace {

// Glyphs rasterised by one task: few enough that the threads share the work
// evenly, enough that a task is worth its atomic step.
constexpr std::size_t kGlyphsPerTask = 64;

// Code points the ranges reach: the toolkit's characters are 16-bit.
constexpr std::size_t kCodePoints = 0x10000;

// The faces of one font's sources, and the source of each of its glyphs.
struct FontWork {
    std::vector<stbtt_fontinfo> faces;
    std::vector<std::size_t> sources; // parallel to the font's glyphs
};

// The font's code points, source by source, each from the first source
// whose face has it, with the size of each glyph's bitmap: the atlas
// builder's glyph lists and rectangles.
void plan_font(std::span<const GlyphSource> sources, int padding, FontWork& work, RasterFont& font) {
    auto taken = std::make_unique<std::bitset<kCodePoints>>();
    work.faces.resize(sources.size());
    std::size_t bytes = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const GlyphSource& source = sources[s];
        stbtt_fontinfo& face = work.faces[s];
        const unsigned char* data = source.ttf.data();
        // Bytes that hold no font give no offset (-1), which stbtt_InitFont
        // would read before the bytes with.
        const int offset = source.ttf.empty() ? -1 : stbtt_GetFontOffsetForIndex(data, 0);
        if (offset < 0 || source.ranges == nullptr || stbtt_InitFont(&face, data, offset) == 0) {
            continue;
        }
        auto wanted = std::make_unique<std::bitset<kCodePoints>>();
        for (const std::uint16_t* range = source.ranges; range[0] != 0 && range[1] != 0; range += 2) {
            for (std::uint32_t c = range[0]; c <= range[1]; ++c) {
                wanted->set(c);
            }
        }
        const float scale = stbtt_ScaleForPixelHeight(&face, source.size);
        for (std::uint32_t c = 0; c < kCodePoints; ++c) {
            if (!wanted->test(c) || taken->test(c)) {
                continue;
            }
            const int glyph = stbtt_FindGlyphIndex(&face, static_cast<int>(c));
            if (glyph == 0) {
                continue;
            }
            taken->set(c);
            int x0 = 0;
            int y0 = 0;
            int x1 = 0;
            int y1 = 0;
            stbtt_GetGlyphBitmapBoxSubpixel(&face, glyph, scale * static_cast<float>(source.oversample),
                                            scale, 0, 0, &x0, &y0, &x1, &y1);
            RasterGlyph out;
            out.codepoint = c;
            out.width = x1 - x0 + padding + source.oversample - 1;
            out.height = y1 - y0 + padding;
            out.offset = bytes;
            bytes += static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
            font.glyphs.push_back(out);
            work.sources.push_back(s);
        }
    }
    font.pixels.assign(bytes, 0);
}

// Renders one glyph into its bitmap as the atlas builder renders it into
// the atlas: at the bitmap's origin, its padding on the left and top.
void render_glyph(const GlyphSource& source, const stbtt_fontinfo& face, int padding, RasterGlyph& glyph,
                  unsigned char* pixels) {
    stbtt_pack_context context{};
    context.pixels = pixels;
    context.stride_in_bytes = glyph.width;
    context.padding = padding;
    stbrp_rect rect{};
    rect.w = glyph.width;
    rect.h = glyph.height;
    rect.was_packed = 1;
    int codepoint = static_cast<int>(glyph.codepoint);
    stbtt_packedchar placed{};
    stbtt_pack_range range{};
    range.font_size = source.size;
    range.array_of_unicode_codepoints = &codepoint;
    range.num_chars = 1;
    range.chardata_for_range = &placed;
    range.h_oversample = static_cast<unsigned char>(source.oversample);
    range.v_oversample = 1;
    stbtt_PackFontRangesRenderIntoRects(&context, &face, &range, 1, &rect);
    glyph.x0 = placed.x0;
    glyph.y0 = placed.y0;
    glyph.x1 = placed.x1;
    glyph.y1 = placed.y1;
    glyph.xoff = placed.xoff;
    glyph.yoff = placed.yoff;
    glyph.xoff2 = placed.xoff2;
    glyph.yoff2 = placed.yoff2;
    glyph.xadvance = placed.xadvance;
}

} // namespace

bool run_in_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        try {
            for (std::size_t k = next++; k < count && !failed; k = next++) {
                task(k);
            }
        } catch (...) {
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t extra =
            std::min<std::size_t>(threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0);
        try {
            helpers.reserve(extra);
            for (std::size_t k = 0; k < extra; ++k) {
                helpers.emplace_back(work);
            }
        } catch (const std::exception&) {
            // Fewer helpers than asked: the ones that started share the work.
        }
        work();
    }
    return !failed;
}

unsigned font_bake_threads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::optional<std::vector<RasterFont>> rasterise_fonts(std::span<const std::vector<GlyphSource>> fonts,
                                                       int padding, unsigned threads, std::stop_token stop) {
    std::vector<RasterFont> out(fonts.size());
    std::vector<FontWork> work(fonts.size());
    if (!run_in_parallel(fonts.size(), threads,
                         [&](std::size_t f) { plan_font(fonts[f], padding, work[f], out[f]); })) {
        return std::nullopt;
    }

    // Tasks of up to kGlyphsPerTask glyphs of one font.
    struct Task {
        std::size_t font = 0;
        std::size_t first = 0;
        std::size_t end = 0;
    };
    std::vector<Task> tasks;
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        for (std::size_t first = 0; first < out[f].glyphs.size(); first += kGlyphsPerTask) {
            tasks.push_back({f, first, std::min(first + kGlyphsPerTask, out[f].glyphs.size())});
        }
    }
    const bool rendered = run_in_parallel(tasks.size(), threads, [&](std::size_t t) {
        if (stop.stop_requested()) {
            return;
        }
        const Task& task = tasks[t];
        RasterFont& font = out[task.font];
        const FontWork& font_work = work[task.font];
        for (std::size_t g = task.first; g < task.end; ++g) {
            const std::size_t source = font_work.sources[g];
            RasterGlyph& glyph = font.glyphs[g];
            render_glyph(fonts[task.font][source], font_work.faces[source], padding, glyph,
                         font.pixels.data() + glyph.offset);
        }
    });
    if (!rendered || stop.stop_requested()) {
        return std::nullopt;
    }
    return out;
}

} // namespace editor::ui
