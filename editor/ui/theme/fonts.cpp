#include "editor/ui/theme/fonts.h"

#include "base/unicode.h"
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/theme/glyph_raster.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <imgui.h>
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zstd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace editor::ui {

namespace {

// The fonts are laid out from the toolkit's atlas structures of this version.
static_assert(IMGUI_VERSION_NUM == 18600, "the atlas assembly follows the atlas builder of version 1.86");

// Basic Latin to Latin Extended-B, the combining marks, Greek, Latin
// Extended Additional (Vietnamese), general punctuation, the currency signs
// and the replacement character.
constexpr ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x1E00, 0x1EFF,
                                   0x2000, 0x206F, 0x20A0, 0x20CF, 0xFFFD, 0xFFFD, 0};

// What the toolkit's own builder bakes of each font: the space, for the
// font's metrics; every other glyph is placed by assemble_atlas.
constexpr ImWchar kSpaceOnly[] = {0x0020, 0x0020, 0};

// Every size at index kBody is the body size.
constexpr std::size_t kBody = 2;
static_assert(kFontSizes[kBody] == kFontSize);

// The icon font's glyphs the editor draws, and the characters it maps
// besides: the space, the hyphen and the lowercase letters.
const ImWchar* icon_ranges() {
    static const std::array<ImWchar, 2 * (3 + kPhIcons.size()) + 1> ranges = [] {
        std::array<ImWchar, 2 * (3 + kPhIcons.size()) + 1> out{};
        std::size_t k = 0;
        for (ImWchar c :
             {ImWchar(' '), ImWchar(' '), ImWchar('-'), ImWchar('-'), ImWchar('a'), ImWchar('z')}) {
            out[k++] = c;
        }
        for (PhIcon icon : kPhIcons) {
            out[k++] = icon.code_point;
            out[k++] = icon.code_point;
        }
        return out;
    }();
    return ranges.data();
}

// Kana, CJK punctuation, the common kanji and Hangul: the toolkit's Japanese
// and Korean tables from U+3000 up (the parts the build cut from Noto CJK),
// without the replacement character. Made without the toolkit's allocator,
// on whichever thread asks first.
const ImWchar* cjk_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        ImFontAtlas tables; // the tables are the toolkit's static data
        auto wanted = std::make_unique<std::bitset<0x10000>>();
        for (const ImWchar* table : {tables.GetGlyphRangesJapanese(), tables.GetGlyphRangesKorean()}) {
            for (const ImWchar* range = table; range[0] != 0; range += 2) {
                for (std::uint32_t c = std::max<std::uint32_t>(range[0], 0x3000); c <= range[1]; ++c) {
                    wanted->set(c);
                }
            }
        }
        wanted->reset(0xFFFD);
        std::vector<ImWchar> out;
        for (std::uint32_t c = 0; c < 0x10000; ++c) {
            if (wanted->test(c) && (c == 0 || !wanted->test(c - 1))) {
                out.push_back(static_cast<ImWchar>(c));
            }
            if (wanted->test(c) && (c == 0xFFFF || !wanted->test(c + 1))) {
                out.push_back(static_cast<ImWchar>(c));
            }
        }
        out.push_back(0);
        return out;
    }();
    return ranges.data();
}

// The text ranges end below U+3000: every glyph from there up, but the
// replacement character, came from a CJK part.
bool is_cjk(ImWchar c) {
    return c >= 0x3000 && c != 0xFFFD;
}

// A zstd frame's content size, or an error naming the face.
std::expected<std::size_t, std::string> font_frame_size(std::string_view name,
                                                        std::span<const unsigned char> frame) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 ||
        size > (64u << 20)) {
        return std::unexpected(fmt::format("decompress font {}: not a zstd frame of known size", name));
    }
    return static_cast<std::size_t>(size);
}

// Decompresses `frame` into `bytes`, which holds its content size; any
// thread (the bytes were allocated by the caller).
std::expected<void, std::string> decompress_into(std::string_view name, std::span<const unsigned char> frame,
                                                 std::span<unsigned char> bytes) {
    const std::size_t got = ZSTD_decompress(bytes.data(), bytes.size(), frame.data(), frame.size());
    if (ZSTD_isError(got) || got != bytes.size()) {
        return std::unexpected(fmt::format("decompress font {}: {}", name,
                                           ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short frame"));
    }
    return {};
}

// `size` bytes of the toolkit's memory, which an atlas can take over; none
// when the allocator has none.
std::optional<FontBytes> toolkit_bytes(std::size_t size) {
    FontBytes bytes;
    bytes.owned.reset(static_cast<unsigned char*>(ImGui::MemAlloc(size)));
    if (bytes.owned == nullptr) {
        return std::nullopt;
    }
    bytes.view = {bytes.owned.get(), size};
    return bytes;
}

std::string out_of_memory(std::string_view what) {
    return fmt::format("{}: out of memory", what);
}

} // namespace

std::expected<FontBytes, std::string> decompress_font(std::string_view name,
                                                      std::span<const unsigned char> frame) {
    auto size = font_frame_size(name, frame);
    if (!size) {
        return std::unexpected(size.error());
    }
    std::optional<FontBytes> bytes = toolkit_bytes(*size);
    if (!bytes) {
        return std::unexpected(out_of_memory(fmt::format("decompress font {}", name)));
    }
    if (auto done = decompress_into(name, frame, {bytes->owned.get(), *size}); !done) {
        return std::unexpected(done.error());
    }
    return std::move(*bytes);
}

// What an atlas is assembled from, which a deferred bake keeps between
// frames.
namespace atlas_assembly {

// One font of the atlas: a family at a size, its faces in fallback order
// (the first gives its metrics) and, for the body font of a family whose
// first face has a CJK part, that face's name: the part is baked once, for
// every size and family that falls back to the face.
struct FontPlan {
    FontFamily family = FontFamily::Proportional;
    std::size_t size = 0;           // index in kFontSizes
    std::vector<std::string> faces; // the fallback order
    std::vector<GlyphSource> sources;
    std::string cjk_home;
    // Fonts whose first source is one of this font's later ones (the same
    // face, size, oversampling and ranges): this font takes their glyphs of
    // it instead of baking the same bitmaps again.
    std::vector<std::size_t> borrowed;
};

// A font's rasterised glyphs and where each lies in the glyph region.
struct PlacedGlyphs {
    RasterFont raster;
    std::vector<std::array<int, 2>> positions;
};

// The atlas's fonts, the glyphs placed in it, by plan, and the region of
// the atlas that holds them: one rectangle of the toolkit's packing, in
// which the glyphs lie in rows.
struct AtlasContent {
    std::vector<FontPlan> plans;
    std::vector<ImFont*> fonts;
    std::vector<std::vector<PlacedGlyphs>> glyphs; // per font: its text glyphs, then its CJK glyphs
    int region = -1;                               // the region's custom rectangle
};

// The CJK glyphs of a bake, or why they did not all come: none when the
// rasteriser failed, and a part that gives no glyph is told too (the other
// parts' glyphs still join). A stopped bake has none and no failure.
struct CjkGlyphs {
    std::optional<std::vector<RasterFont>> glyphs;
    std::string failure;
};

} // namespace atlas_assembly

namespace {

using atlas_assembly::AtlasContent;
using atlas_assembly::CjkGlyphs;
using atlas_assembly::FontPlan;
using atlas_assembly::PlacedGlyphs;

// The editor's text faces, in the order their parts are prepared.
constexpr const char* kTextFaces[] = {"Quenlith Sans", "Quenlith Serif", "Quenlith Mono"};

// One compressed part of a face and the memory it is decompressed into,
// which the caller provides (none when the frame's size is not known).
struct FontFrame {
    const char* name = nullptr;
    std::span<const unsigned char> frame;
    std::span<unsigned char> into;
    std::expected<void, std::string> done;
};

// The editor's text faces' frames in the faces' order ("Quenlith Sans",
// "Quenlith Serif", "Quenlith Mono"): each face's main part, then its CJK
// part; each with its content size, or the error that it has none.
std::vector<std::pair<FontFrame, std::expected<std::size_t, std::string>>>
editor_font_frames(const EmbeddedAssets& assets) {
    const std::span<const unsigned char> parts[][2] = {
        {assets.sans_zst, assets.sans_cjk_zst},
        {assets.serif_zst, assets.serif_cjk_zst},
        {assets.mono_zst, assets.mono_cjk_zst},
    };
    std::vector<std::pair<FontFrame, std::expected<std::size_t, std::string>>> frames;
    for (std::size_t face = 0; face < std::size(kTextFaces); ++face) {
        for (std::span<const unsigned char> frame : parts[face]) {
            frames.push_back(
                {FontFrame{kTextFaces[face], frame, {}, {}}, font_frame_size(kTextFaces[face], frame)});
        }
    }
    return frames;
}

// Decompresses every frame that has its memory, side by side, the largest
// first so that it does not start last; the first failure in the frames'
// order, a frame without memory included.
std::expected<void, std::string> decompress_frames(std::vector<FontFrame>& frames, unsigned threads) {
    std::vector<std::size_t> order(frames.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return frames[a].frame.size() > frames[b].frame.size(); });
    const bool ran = run_in_parallel(order.size(), threads, [&](std::size_t k) {
        FontFrame& frame = frames[order[k]];
        if (!frame.into.empty()) {
            frame.done = decompress_into(frame.name, frame.frame, frame.into);
        }
    });
    if (!ran) {
        return std::unexpected(std::string("decompress the fonts: out of memory"));
    }
    for (const FontFrame& frame : frames) {
        if (!frame.done) {
            return std::unexpected(frame.done.error());
        }
    }
    return {};
}

// The families of the editor's faces and the icon font, used in place.
void add_editor_families(FontDefinitions& definitions, const EmbeddedAssets& assets) {
    definitions.proportional = {"Quenlith Sans"};
    definitions.monospace = {"Quenlith Mono"};
    definitions.named.push_back({"Quenlith Serif", {"Quenlith Serif"}});
    insert_font(definitions, "Phosphor", FontBytes::borrowed(assets.phosphor_ttf));
    definitions.named.push_back(
        {"Phosphor",
         {"Phosphor", definitions.proportional.empty() ? "Hack" : definitions.proportional.front()}});
}

// The editor's definitions over prepared parts (in editor_font_frames'
// order), whose bytes they borrow.
FontDefinitions definitions_over(const std::vector<std::vector<unsigned char>>& parts,
                                 const EmbeddedAssets& assets) {
    FontDefinitions definitions;
    for (std::size_t k = 0; k < std::size(kTextFaces) && 2 * k + 1 < parts.size(); ++k) {
        insert_font(definitions, kTextFaces[k], FontBytes::borrowed(parts[2 * k]),
                    FontBytes::borrowed(parts[2 * k + 1]));
    }
    add_editor_families(definitions, assets);
    return definitions;
}

// The atlas's padding around each glyph, the toolkit's default.
constexpr int kGlyphPadding = 1;

// Hands the bytes to the atlas: the first font to use owned bytes frees them.
void* atlas_data(FontBytes& bytes, bool& owned_by_atlas) {
    owned_by_atlas = bytes.owned != nullptr;
    if (bytes.owned) {
        bytes.owned.release();
    }
    return const_cast<unsigned char*>(bytes.view.data());
}

const std::vector<std::string>& family_faces(const FontDefinitions& definitions, FontFamily family) {
    static const std::vector<std::string> none;
    switch (family) {
    case FontFamily::Proportional:
        return definitions.proportional;
    case FontFamily::Monospace:
        return definitions.monospace;
    case FontFamily::Serif:
    case FontFamily::Phosphor: {
        const std::string_view name = family == FontFamily::Serif ? "Quenlith Serif" : "Phosphor";
        for (const auto& [key, faces] : definitions.named) {
            if (key == name) {
                return faces;
            }
        }
        return none;
    }
    }
    return none;
}

GlyphSource source_of(const FontFace& face, float size) {
    const bool icons = face.name == "Phosphor";
    return {face.main.view, size, icons ? 1 : 2, icons ? icon_ranges() : kTextRanges};
}

// The atlas's fonts in order: each family's body font first (the
// proportional one is the toolkit's default font), then its other sizes. A
// family without faces gets no font. A later source of a font that is
// another font's first is borrowed from that font.
std::vector<FontPlan> plan_fonts(const FontDefinitions& definitions) {
    std::vector<FontPlan> plans;
    for (std::size_t family = 0; family < kFontFamilyCount; ++family) {
        std::vector<std::size_t> sizes = {kBody};
        for (std::size_t size = 0; size < kFontSizes.size(); ++size) {
            if (size != kBody) {
                sizes.push_back(size);
            }
        }
        for (std::size_t size : sizes) {
            FontPlan plan;
            plan.family = static_cast<FontFamily>(family);
            plan.size = size;
            const std::vector<std::string>& names = family_faces(definitions, plan.family);
            for (const std::string& name : names) {
                const FontFace* face = definitions.face(name);
                if (face == nullptr) {
                    continue;
                }
                plan.sources.push_back(source_of(*face, kFontSizes[size]));
                plan.faces.push_back(name);
                // CJK glyphs are baked once per face, at the body size, by the
                // first family that starts with that face.
                if (names.front() == name && size == kBody && !face->cjk.view.empty()) {
                    plan.cjk_home = name;
                }
            }
            if (!plan.sources.empty()) {
                plans.push_back(std::move(plan));
            }
        }
    }
    // The same bytes, size, oversampling and ranges: the same glyphs.
    const auto same = [](const GlyphSource& a, const GlyphSource& b) {
        return a.ttf.data() == b.ttf.data() && a.size == b.size && a.oversample == b.oversample &&
               a.ranges == b.ranges;
    };
    for (FontPlan& plan : plans) {
        for (std::size_t other = 0; other < plans.size(); ++other) {
            const GlyphSource& lent = plans[other].sources.front();
            const auto baked_there = [&](const GlyphSource& source) { return same(source, lent); };
            if (&plans[other] != &plan && !same(plan.sources.front(), lent) &&
                std::any_of(plan.sources.begin(), plan.sources.end(), baked_there)) {
                plan.borrowed.push_back(other);
                std::erase_if(plan.sources, baked_there);
            }
        }
    }
    return plans;
}

// Lays every glyph out in rows across the atlas's width, the tallest
// first, and sizes the region to hold them (a row of padding below the
// last). The atlas's own packing of thousands of rectangles would take the
// GUI thread far longer than these rows, whose bitmaps carry their padding
// on the left and top as the packed ones do.
void lay_out_glyphs(ImFontAtlas& atlas, AtlasContent& content) {
    struct Item {
        int width = 0;
        int height = 0;
        std::array<int, 2>* position = nullptr;
    };
    std::vector<Item> items;
    for (std::vector<PlacedGlyphs>& sets : content.glyphs) {
        for (PlacedGlyphs& set : sets) {
            set.positions.assign(set.raster.glyphs.size(), {0, 0});
            for (std::size_t k = 0; k < set.raster.glyphs.size(); ++k) {
                items.push_back({set.raster.glyphs[k].width, set.raster.glyphs[k].height, &set.positions[k]});
            }
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.height > b.height; });
    const int width = atlas.TexDesiredWidth - atlas.TexGlyphPadding;
    int x = 0;
    int y = 0;
    int row = 0;
    for (const Item& item : items) {
        if (x + item.width > width) {
            y += row;
            x = 0;
            row = 0;
        }
        *item.position = {x, y};
        x += item.width;
        row = std::max(row, item.height);
    }
    const auto region_height = static_cast<unsigned short>(y + row + atlas.TexGlyphPadding);
    if (content.region < 0) {
        content.region = atlas.AddCustomRectRegular(width, region_height);
    } else {
        atlas.CustomRects[content.region].Height = region_height;
    }
}

// Drops the tab glyph the lookup tables add last, so that glyphs added
// after it keep the builder's order.
void drop_tab_glyph(ImFont& font) {
    if (!font.Glyphs.empty() && font.Glyphs.back().Codepoint == '\t') {
        font.Glyphs.pop_back();
    }
}

// The lookup tables, with the tab glyph and the fallback, ellipsis and dot
// characters chosen afresh.
void rebuild_lookup(ImFont& font) {
    const ImFont fresh;
    font.FallbackChar = fresh.FallbackChar;
    font.EllipsisChar = fresh.EllipsisChar;
    font.DotChar = fresh.DotChar;
    font.BuildLookupTable();
}

// A text glyph of a face's main part (neither the tab, which the lookup
// tables make, nor a CJK glyph).
bool is_text(ImWchar c) {
    return c != '\t' && !is_cjk(c);
}

// Copies the glyphs of `source` that `wanted` takes and `target` lacks into
// `target`, scaled to the target's size and on its baseline: the same atlas
// pixels, drawn larger, smaller or as they are.
void add_glyphs_of(ImFont& target, const ImFont& source, bool (*wanted)(ImWchar)) {
    drop_tab_glyph(target);
    const float scale = target.FontSize / source.FontSize;
    const auto top = [](const ImFont& font) {
        return static_cast<float>(static_cast<int>(font.Ascent + 0.5f));
    };
    const float target_top = top(target);
    const float source_top = top(source);
    for (const ImFontGlyph& glyph : source.Glyphs) {
        const auto c = static_cast<ImWchar>(glyph.Codepoint);
        if (!wanted(c) || target.FindGlyphNoFallback(c) != nullptr) {
            continue;
        }
        target.AddGlyph(nullptr, c, glyph.X0 * scale, target_top + (glyph.Y0 - source_top) * scale,
                        glyph.X1 * scale, target_top + (glyph.Y1 - source_top) * scale, glyph.U0, glyph.V0,
                        glyph.U1, glyph.V1, glyph.AdvanceX * scale);
    }
    rebuild_lookup(target);
}

// Puts `font`'s glyphs into the built atlas as its builder does: each
// bitmap copied into its rectangle, each glyph added with the quad and
// texture coordinates the builder computes, a code point taken from the
// first set that has it (the space the builder baked itself stays, before
// the others as in its own order); then the lookup tables, whose tab,
// fallback, ellipsis and dot characters are chosen afresh.
void place_glyphs(ImFontAtlas& atlas, const ImFontAtlasCustomRect& region, ImFont& font,
                  const std::vector<PlacedGlyphs>& sets) {
    drop_tab_glyph(font);
    const float top = static_cast<float>(static_cast<int>(font.Ascent + 0.5f));
    auto added = std::make_unique<std::bitset<0x10000>>();
    for (const ImFontGlyph& glyph : font.Glyphs) {
        added->set(glyph.Codepoint);
    }
    for (const PlacedGlyphs& set : sets) {
        for (std::size_t k = 0; k < set.raster.glyphs.size(); ++k) {
            const RasterGlyph& glyph = set.raster.glyphs[k];
            if (added->test(glyph.codepoint)) {
                continue;
            }
            added->set(glyph.codepoint);
            const int left = region.X + set.positions[k][0];
            const int top_row = region.Y + set.positions[k][1];
            const unsigned char* from = set.raster.pixels.data() + glyph.offset;
            for (int row = 0; row < glyph.height; ++row) {
                std::memcpy(atlas.TexPixelsAlpha8 + static_cast<std::size_t>(top_row + row) * atlas.TexWidth +
                                left,
                            from + static_cast<std::size_t>(row) * glyph.width, glyph.width);
            }
            stbtt_packedchar placed{};
            placed.x0 = static_cast<unsigned short>(left + glyph.x0);
            placed.y0 = static_cast<unsigned short>(top_row + glyph.y0);
            placed.x1 = static_cast<unsigned short>(left + glyph.x1);
            placed.y1 = static_cast<unsigned short>(top_row + glyph.y1);
            placed.xoff = glyph.xoff;
            placed.yoff = glyph.yoff;
            placed.xoff2 = glyph.xoff2;
            placed.yoff2 = glyph.yoff2;
            placed.xadvance = glyph.xadvance;
            stbtt_aligned_quad q{};
            float x = 0;
            float y = 0;
            stbtt_GetPackedQuad(&placed, atlas.TexWidth, atlas.TexHeight, 0, &x, &y, &q, 0);
            font.AddGlyph(font.ConfigData, static_cast<ImWchar>(glyph.codepoint), q.x0, q.y0 + top, q.x1,
                          q.y1 + top, q.s0, q.t0, q.s1, q.t1, glyph.xadvance);
        }
    }
    rebuild_lookup(font);
}

// The texture's pixels as the renderers take them, written into `rgba`
// (the toolkit's memory, which the atlas takes over): white, with the
// glyphs' coverage as alpha, as the toolkit converts them when first asked,
// made here side by side instead of on the GUI thread alone.
void convert_to_rgba(ImFontAtlas& atlas, unsigned int* rgba) {
    constexpr std::size_t kRowsPerTask = 64;
    const auto width = static_cast<std::size_t>(atlas.TexWidth);
    const auto height = static_cast<std::size_t>(atlas.TexHeight);
    const unsigned char* alpha = atlas.TexPixelsAlpha8;
    // The tasks do not throw: all of them run.
    (void)run_in_parallel((height + kRowsPerTask - 1) / kRowsPerTask, font_bake_threads(),
                          [&](std::size_t task) {
                              const std::size_t first = task * kRowsPerTask * width;
                              const std::size_t end = std::min(height, (task + 1) * kRowsPerTask) * width;
                              for (std::size_t k = first; k < end; ++k) {
                                  rgba[k] = IM_COL32(255, 255, 255, static_cast<unsigned int>(alpha[k]));
                              }
                          });
    ImGui::MemFree(atlas.TexPixelsRGBA32);
    atlas.TexPixelsRGBA32 = rgba;
}

// `pixels` RGBA pixels of the toolkit's memory; null when it has none.
unsigned int* texture_memory(std::size_t pixels) {
    return static_cast<unsigned int*>(ImGui::MemAlloc(pixels * 4));
}

// Lays out the content's glyphs, builds the atlas and places every font's
// glyphs, and converts the texture for the renderers; the fonts then get
// the text glyphs they borrow, and those that fall back to a face with CJK
// glyphs the CJK glyphs of its body font, scaled. The toolkit's builder
// clears the atlas's texture id: the renderer uploads the new texture.
//
// Fails when the toolkit's allocator has no memory for the texture. An atlas
// assembled before only grows by the rows its glyph region grows (the
// region, the tallest rectangle and as wide as the atlas, is packed first):
// the memory is taken before the atlas changes, and without it the atlas is
// left as it was.
std::expected<void, std::string> assemble_atlas(ImFontAtlas& atlas, AtlasContent& content) {
    const bool again = content.region >= 0;
    const int region_before = again ? atlas.CustomRects[content.region].Height : 0;
    lay_out_glyphs(atlas, content);
    std::size_t reserved = 0;
    unsigned int* rgba = nullptr;
    if (again) {
        const int rows = atlas.TexHeight + atlas.CustomRects[content.region].Height - region_before;
        reserved = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(std::max(rows, 0));
        rgba = texture_memory(reserved);
        if (rgba == nullptr) {
            atlas.CustomRects[content.region].Height = static_cast<unsigned short>(region_before);
            return std::unexpected(out_of_memory("add the CJK glyphs to the font atlas"));
        }
    }
    atlas.Build();
    const ImFontAtlasCustomRect& region = *atlas.GetCustomRectByIndex(content.region);
    for (std::size_t f = 0; f < content.fonts.size(); ++f) {
        place_glyphs(atlas, region, *content.fonts[f], content.glyphs[f]);
    }
    for (std::size_t target = 0; target < content.plans.size(); ++target) {
        for (std::size_t lender : content.plans[target].borrowed) {
            add_glyphs_of(*content.fonts[target], *content.fonts[lender], is_text);
        }
    }
    for (std::size_t target = 0; target < content.plans.size(); ++target) {
        for (const std::string& face : content.plans[target].faces) {
            for (std::size_t home = 0; home < content.plans.size(); ++home) {
                if (home != target && content.plans[home].cjk_home == face) {
                    add_glyphs_of(*content.fonts[target], *content.fonts[home], is_cjk);
                }
            }
        }
    }
    const std::size_t pixels =
        static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    if (pixels > reserved) {
        ImGui::MemFree(rgba);
        rgba = texture_memory(pixels);
    }
    if (rgba == nullptr) {
        // The glyphs are in place; the toolkit converts the pixels itself
        // when a renderer asks.
        return std::unexpected(out_of_memory("build the font atlas"));
    }
    convert_to_rgba(atlas, rgba);
    return {};
}

// Clears the atlas and adds the plans' fonts, each with the face that gives
// its metrics, returning the set; the face bytes the atlas takes over leave
// the definitions (their views stay).
FontSet add_fonts(ImFontAtlas& atlas, AtlasContent& content, FontDefinitions& definitions) {
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas.TexDesiredWidth = 4096;
    atlas.TexGlyphPadding = kGlyphPadding;
    FontSet fonts;
    for (const FontPlan& plan : content.plans) {
        FontFace& first = *const_cast<FontFace*>(definitions.face(plan.faces.front()));
        ImFontConfig config;
        config.FontData = atlas_data(first.main, config.FontDataOwnedByAtlas);
        config.FontDataSize = static_cast<int>(first.main.view.size());
        config.SizePixels = kFontSizes[plan.size];
        config.GlyphRanges = kSpaceOnly;
        config.OversampleH = plan.sources.front().oversample;
        config.OversampleV = 1;
        std::snprintf(config.Name, sizeof config.Name, "%s", first.name.c_str());
        ImFont* font = atlas.AddFont(&config);
        content.fonts.push_back(font);
        fonts.sized[static_cast<std::size_t>(plan.family)][plan.size] = font;
    }
    fonts.sans = fonts.sized[0][kBody];
    fonts.mono = fonts.sized[1][kBody];
    fonts.serif = fonts.sized[2][kBody];
    fonts.phosphor = fonts.sized[3][kBody];
    return fonts;
}

std::vector<std::vector<GlyphSource>> text_sources(const std::vector<FontPlan>& plans) {
    std::vector<std::vector<GlyphSource>> sources;
    for (const FontPlan& plan : plans) {
        sources.push_back(plan.sources);
    }
    return sources;
}

// The CJK parts to bake, one per font that is a face's CJK home (other
// fonts get none), with the indices of those fonts.
std::vector<std::vector<GlyphSource>> cjk_sources(const std::vector<FontPlan>& plans,
                                                  const FontDefinitions& definitions,
                                                  std::vector<std::size_t>& homes) {
    std::vector<std::vector<GlyphSource>> sources;
    for (std::size_t f = 0; f < plans.size(); ++f) {
        if (!plans[f].cjk_home.empty()) {
            const FontFace& face = *definitions.face(plans[f].cjk_home);
            sources.push_back({{face.cjk.view, kFontSizes[plans[f].size], 1, cjk_ranges()}});
            homes.push_back(f);
        }
    }
    return sources;
}

FontSet current_fonts;

// The worker's priority below the GUI thread's, so that it takes the cores
// the first frames leave free; its helper threads inherit it.
void lower_this_thread_priority() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

CjkGlyphs rasterise_cjk(const std::vector<std::vector<GlyphSource>>& sources,
                        const std::vector<std::string>& faces, unsigned threads, std::stop_token stop) {
    CjkGlyphs baked;
    try {
        baked.glyphs = rasterise_fonts(sources, kGlyphPadding, threads, stop);
        if (!baked.glyphs) {
            if (!stop.stop_requested()) {
                baked.failure = "rasterise the CJK glyphs: out of memory";
            }
            return baked;
        }
        std::vector<std::string> empty;
        for (std::size_t k = 0; k < baked.glyphs->size() && k < faces.size(); ++k) {
            if ((*baked.glyphs)[k].glyphs.empty()) {
                empty.push_back(faces[k]);
            }
        }
        if (!empty.empty()) {
            baked.failure = fmt::format("no CJK glyphs in {}", fmt::join(empty, ", "));
        }
    } catch (...) {
        // Memory ran out, the only failure of these steps.
        baked.glyphs.reset();
        baked.failure = "rasterise the CJK glyphs: out of memory";
    }
    return baked;
}

} // namespace

// The CJK glyphs baked after the first frames: the atlas they join, its
// content, the parts' bytes, and the worker that rasterises them. The worker
// reads only the parts' bytes and writes only `baked` and `done`;
// everything else is the GUI thread's.
struct DeferredCjk::Bake {
    ImFontAtlas* atlas = nullptr;
    AtlasContent content;
    std::vector<std::vector<unsigned char>> parts; // the prepared parts, the CJK ones read by the worker
    std::vector<std::vector<GlyphSource>> sources;
    std::vector<std::size_t> homes; // the font each source belongs to
    std::vector<std::string> faces; // the face each source comes from
    CjkGlyphs baked;
    std::atomic<bool> done{false};
    std::jthread worker; // last: stops and ends before the rest goes
};

DeferredCjk::DeferredCjk() = default;
DeferredCjk::DeferredCjk(std::unique_ptr<Bake> bake) : bake_(std::move(bake)) {}
DeferredCjk::~DeferredCjk() = default;
DeferredCjk::DeferredCjk(DeferredCjk&&) noexcept = default;
DeferredCjk& DeferredCjk::operator=(DeferredCjk&&) noexcept = default;

bool DeferredCjk::pending() const {
    return bake_ != nullptr;
}

std::string DeferredCjk::take_failure() {
    return std::exchange(failure_, {});
}

std::expected<bool, std::string> DeferredCjk::add() {
    if (!bake_ || !bake_->done) {
        return false;
    }
    // The bake ends here, whatever follows.
    const std::unique_ptr<Bake> bake = std::move(bake_);
    if (bake->worker.joinable()) {
        bake->worker.join();
    }
    failure_ = std::move(bake->baked.failure);
    if (!bake->baked.glyphs) {
        return false;
    }
    AtlasContent& content = bake->content;
    for (std::size_t k = 0; k < bake->homes.size(); ++k) {
        PlacedGlyphs placed{std::move((*bake->baked.glyphs)[k]), {}};
        content.glyphs[bake->homes[k]].push_back(std::move(placed));
    }
    if (auto assembled = assemble_atlas(*bake->atlas, content); !assembled) {
        return std::unexpected(std::move(assembled.error()));
    }
    return true;
}

std::expected<bool, std::string> DeferredCjk::finish() {
    if (bake_ && !bake_->done) {
        // The worker runs below the GUI thread's priority, which it cannot
        // take back without a privilege: on a busy machine, waiting for it
        // would hold the first frame for as long as the other work leaves it
        // no core (minutes under a parallel build). The GUI thread bakes the
        // glyphs itself at its own priority; the worker is stopped first, so
        // that its threads leave the cores at their next task.
        bake_->worker.request_stop();
        CjkGlyphs baked = rasterise_cjk(bake_->sources, bake_->faces, font_bake_threads(), {});
        bake_->worker.join();
        bake_->baked = std::move(baked);
    }
    if (bake_ && bake_->worker.joinable()) {
        bake_->worker.join();
    }
    return add();
}

void ImGuiFree::operator()(unsigned char* bytes) const {
    ImGui::MemFree(bytes);
}

ImFont* FontSet::font(FontFamily family, float size) const {
    std::size_t best = 0;
    for (std::size_t k = 1; k < kFontSizes.size(); ++k) {
        if (std::abs(kFontSizes[k] - size) <= std::abs(kFontSizes[best] - size)) {
            best = k;
        }
    }
    return sized[static_cast<std::size_t>(family)][best];
}

const FontFace* FontDefinitions::face(std::string_view name) const {
    for (const FontFace& face : faces) {
        if (face.name == name) {
            return &face;
        }
    }
    return nullptr;
}

void insert_font(FontDefinitions& definitions, std::string name, FontBytes main, FontBytes cjk) {
    for (FontFace& face : definitions.faces) {
        if (face.name == name) {
            face.main = std::move(main);
            face.cjk = std::move(cjk);
            return;
        }
    }
    definitions.faces.push_back({std::move(name), std::move(main), std::move(cjk)});
}

std::expected<FontDefinitions, std::string> editor_font_definitions(const EmbeddedAssets& assets) {
    // The buffers are the toolkit's memory, taken on this thread.
    std::vector<FontFrame> frames;
    std::vector<FontBytes> bytes;
    for (auto& [frame, size] : editor_font_frames(assets)) {
        bytes.emplace_back();
        if (!size) {
            frame.done = std::unexpected(size.error());
        } else if (std::optional<FontBytes> memory = toolkit_bytes(*size)) {
            bytes.back() = std::move(*memory);
            frame.into = {bytes.back().owned.get(), *size};
        } else {
            frame.done = std::unexpected(out_of_memory(fmt::format("decompress font {}", frame.name)));
        }
        frames.push_back(std::move(frame));
    }
    if (auto done = decompress_frames(frames, font_bake_threads()); !done) {
        return std::unexpected(done.error());
    }
    FontDefinitions definitions;
    for (std::size_t k = 0; k < frames.size(); k += 2) {
        insert_font(definitions, frames[k].name, std::move(bytes[k]), std::move(bytes[k + 1]));
    }
    add_editor_families(definitions, assets);
    return definitions;
}

PreparedFonts prepare_fonts(const EmbeddedAssets& assets, unsigned threads) {
    PreparedFonts prepared;
    try {
        std::vector<FontFrame> frames;
        for (auto& [frame, size] : editor_font_frames(assets)) {
            prepared.parts.emplace_back();
            if (!size) {
                frame.done = std::unexpected(size.error());
            } else {
                prepared.parts.back().resize(*size);
                frame.into = prepared.parts.back();
            }
            frames.push_back(std::move(frame));
        }
        if (auto done = decompress_frames(frames, threads); !done) {
            prepared.error = done.error();
            return prepared;
        }
        const FontDefinitions definitions = definitions_over(prepared.parts, assets);
        auto glyphs = rasterise_fonts(text_sources(plan_fonts(definitions)), kGlyphPadding, threads);
        if (!glyphs) {
            prepared.error = "rasterise the fonts: out of memory";
            return prepared;
        }
        prepared.glyphs = std::move(*glyphs);
    } catch (const std::bad_alloc&) {
        prepared = {};
        prepared.error = "prepare the fonts: out of memory";
    }
    return prepared;
}

FontsAhead::FontsAhead() {
    // One core less than a bake takes: the GUI thread opens the window
    // meanwhile.
    const unsigned threads = std::max(font_bake_threads(), 2u) - 1;
    try {
        thread_ = std::jthread([this, threads] { result_ = prepare_fonts(embedded_assets(), threads); });
    } catch (const std::system_error&) {
        // No thread to spare: made when taken.
        deferred_ = true;
    }
}

PreparedFonts FontsAhead::take() {
    if (thread_.joinable()) {
        thread_.join();
    } else if (deferred_) {
        result_ = prepare_fonts(embedded_assets());
        deferred_ = false;
    }
    return std::move(result_);
}

std::expected<FontSet, std::string> build_fonts(ImFontAtlas& atlas, FontDefinitions definitions) {
    AtlasContent content;
    content.plans = plan_fonts(definitions);
    std::vector<std::size_t> homes;
    std::vector<std::vector<GlyphSource>> sources = text_sources(content.plans);
    const std::vector<std::vector<GlyphSource>> cjk = cjk_sources(content.plans, definitions, homes);
    for (std::size_t k = 0; k < homes.size(); ++k) {
        sources[homes[k]].push_back(cjk[k].front());
    }
    std::optional<std::vector<RasterFont>> rasters =
        rasterise_fonts(sources, kGlyphPadding, font_bake_threads());
    const FontSet fonts = add_fonts(atlas, content, definitions);
    for (std::size_t f = 0; f < content.fonts.size(); ++f) {
        PlacedGlyphs placed;
        if (rasters) {
            placed.raster = std::move((*rasters)[f]);
        }
        content.glyphs.push_back({});
        content.glyphs.back().push_back(std::move(placed));
    }
    if (auto assembled = assemble_atlas(atlas, content); !assembled) {
        return std::unexpected(std::move(assembled.error()));
    }
    return fonts;
}

std::expected<FontSet, std::string> install_fonts(ImFontAtlas& atlas) {
    auto definitions = editor_font_definitions(embedded_assets());
    if (!definitions) {
        return std::unexpected(definitions.error());
    }
    auto fonts = build_fonts(atlas, std::move(*definitions));
    if (!fonts) {
        return std::unexpected(std::move(fonts.error()));
    }
    current_fonts = *fonts;
    return current_fonts;
}

std::expected<FontsDeferringCjk, std::string>
install_fonts_deferring_cjk(ImFontAtlas& atlas, PreparedFonts prepared, std::function<void()> cjk_ready) {
    if (!prepared.error.empty()) {
        return std::unexpected(prepared.error);
    }
    auto bake = std::make_unique<DeferredCjk::Bake>();
    bake->atlas = &atlas;
    // The atlas takes over copies of the text faces' main parts (the faces
    // with a CJK part); the CJK parts stay with the deferred bake until it
    // ends.
    FontDefinitions definitions = definitions_over(prepared.parts, embedded_assets());
    for (FontFace& face : definitions.faces) {
        if (!face.cjk.view.empty()) {
            std::optional<FontBytes> copy = toolkit_bytes(face.main.view.size());
            if (!copy) {
                return std::unexpected(out_of_memory(fmt::format("install font {}", face.name)));
            }
            std::memcpy(copy->owned.get(), face.main.view.data(), face.main.view.size());
            face.main = std::move(*copy);
        }
    }
    bake->content.plans = plan_fonts(definitions);
    bake->sources = cjk_sources(bake->content.plans, definitions, bake->homes);
    for (const std::size_t home : bake->homes) {
        bake->faces.push_back(bake->content.plans[home].cjk_home);
    }
    bake->parts = std::move(prepared.parts);
    const FontSet fonts = add_fonts(atlas, bake->content, definitions);
    for (RasterFont& raster : prepared.glyphs) {
        bake->content.glyphs.push_back({});
        bake->content.glyphs.back().push_back(PlacedGlyphs{std::move(raster), {}});
    }
    if (auto assembled = assemble_atlas(atlas, bake->content); !assembled) {
        return std::unexpected(std::move(assembled.error()));
    }
    current_fonts = fonts;
    DeferredCjk::Bake* worker_bake = bake.get();
    bake->worker = std::jthread([worker_bake, cjk_ready = std::move(cjk_ready)](std::stop_token stop) {
        lower_this_thread_priority();
        worker_bake->baked =
            rasterise_cjk(worker_bake->sources, worker_bake->faces, font_bake_threads(), stop);
        worker_bake->done = true;
        if (!stop.stop_requested() && cjk_ready) {
            cjk_ready();
        }
    });
    return FontsDeferringCjk{fonts, DeferredCjk(std::move(bake))};
}

bool draws_cjk_glyphs(std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        const base::Utf8Step step = base::decode_utf8(utf8, at);
        if (step.valid && step.code_point <= 0xFFFF && is_cjk(static_cast<ImWchar>(step.code_point))) {
            return true;
        }
        at += step.length;
    }
    return false;
}

const FontSet& installed_fonts() {
    return current_fonts;
}

void use_installed_fonts(const FontSet& fonts) {
    current_fonts = fonts;
}

} // namespace editor::ui
