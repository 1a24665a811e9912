// The font atlas the editor assembles from glyphs it rasterises itself,
// against the toolkit's own atlas builder given the same faces, sizes,
// oversampling and glyph ranges: the same glyphs, metrics and pixels. And
// the CJK glyphs a window bakes after the rest: absent until added between
// frames, then as in an atlas baked at once, the fonts' addresses unchanged.
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

// What the editor's text faces cover: Latin (Vietnamese included), the
// combining marks, Greek, punctuation, currency signs and the replacement
// character; and in their CJK parts kana, the common kanji and Hangul (the
// toolkit's Japanese and Korean tables from U+3000 up).
constexpr ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x1E00, 0x1EFF,
                                   0x2000, 0x206F, 0x20A0, 0x20CF, 0xFFFD, 0xFFFD, 0};

std::vector<ImWchar> icon_ranges() {
    std::vector<ImWchar> ranges = {' ', ' ', '-', '-', 'a', 'z'};
    for (PhIcon icon : kPhIcons) {
        ranges.push_back(icon.code_point);
        ranges.push_back(icon.code_point);
    }
    ranges.push_back(0);
    return ranges;
}

std::vector<ImWchar> cjk_ranges(ImFontAtlas& atlas) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesJapanese());
    builder.AddRanges(atlas.GetGlyphRangesKorean());
    ImVector<ImWchar> all;
    builder.BuildRanges(&all);
    std::vector<ImWchar> out;
    for (int k = 0; k + 1 < all.Size && all[k] != 0; k += 2) {
        const ImWchar first = std::max<ImWchar>(all[k], 0x3000);
        const ImWchar last = all[k + 1] == 0xFFFD ? 0xFFFC : all[k + 1];
        if (first <= last) {
            out.push_back(first);
            out.push_back(last);
        }
    }
    out.push_back(0);
    return out;
}

bool is_cjk(unsigned int c) {
    return c >= 0x3000 && c != 0xFFFD;
}

// The editor's fonts built by the toolkit alone, in the editor's order:
// each family's body font, then its other sizes; each font from its faces
// in order, the body fonts of the text families with their face's CJK part
// merged after it.
struct Reference {
    std::vector<ImWchar> icons = icon_ranges();
    std::vector<ImWchar> cjk;
    std::vector<ImFont*> fonts;

    explicit Reference(ImFontAtlas& atlas) : cjk(cjk_ranges(atlas)) {
        auto definitions = editor_font_definitions(embedded_assets());
        EXPECT_TRUE(definitions.has_value());
        const std::vector<std::vector<std::string>> families = {
            {"Quenlith Sans"}, {"Quenlith Mono"}, {"Quenlith Serif"}, {"Phosphor", "Quenlith Sans"}};
        atlas.Clear();
        atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
        atlas.TexDesiredWidth = 4096;
        for (const std::vector<std::string>& faces : families) {
            for (std::size_t size : {2, 0, 1, 3, 4, 5}) {
                bool merge = false;
                for (const std::string& name : faces) {
                    const FontFace& face = *definitions->face(name);
                    const bool icon_face = name == "Phosphor";
                    add(atlas, face.main, kFontSizes[size], icon_face ? icons.data() : kTextRanges, merge,
                        icon_face ? 1 : 2);
                    if (!merge && size == 2 && !face.cjk.view.empty()) {
                        add(atlas, face.cjk, kFontSizes[size], cjk.data(), true, 1);
                    }
                    merge = true;
                }
                fonts.push_back(atlas.Fonts.back());
            }
        }
        atlas.Build();
    }

    // The bytes stay with the definitions, which outlive the build.
    void add(ImFontAtlas& atlas, const FontBytes& bytes, float size, const ImWchar* ranges, bool merge,
             int oversample) {
        kept.push_back(std::vector<unsigned char>(bytes.view.begin(), bytes.view.end()));
        ImFontConfig config;
        config.FontData = kept.back().data();
        config.FontDataSize = static_cast<int>(kept.back().size());
        config.FontDataOwnedByAtlas = false;
        config.SizePixels = size;
        config.GlyphRanges = ranges;
        config.MergeMode = merge;
        config.OversampleH = oversample;
        config.OversampleV = 1;
        atlas.AddFont(&config);
    }
    std::vector<std::vector<unsigned char>> kept;
};

// The texels a glyph draws, row by row.
std::vector<unsigned char> texels(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    const auto x0 = static_cast<int>(std::lround(glyph.U0 * static_cast<float>(atlas.TexWidth)));
    const auto x1 = static_cast<int>(std::lround(glyph.U1 * static_cast<float>(atlas.TexWidth)));
    const auto y0 = static_cast<int>(std::lround(glyph.V0 * static_cast<float>(atlas.TexHeight)));
    const auto y1 = static_cast<int>(std::lround(glyph.V1 * static_cast<float>(atlas.TexHeight)));
    std::vector<unsigned char> out;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = atlas.TexPixelsAlpha8 + static_cast<std::size_t>(y) * atlas.TexWidth;
        out.insert(out.end(), row + x0, row + x1);
    }
    return out;
}

// Every glyph of `expected` is in `font` with the same box, advance and
// pixels; `font` has no other glyph but, when `extra_cjk`, CJK ones.
void expect_same_glyphs(const ImFontAtlas& expected_atlas, const ImFont& expected, const ImFontAtlas& atlas,
                        const ImFont& font, bool extra_cjk, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(font.FontSize, expected.FontSize);
    EXPECT_EQ(font.Ascent, expected.Ascent);
    EXPECT_EQ(font.Descent, expected.Descent);
    EXPECT_EQ(font.FallbackChar, expected.FallbackChar);
    EXPECT_EQ(font.EllipsisChar, expected.EllipsisChar);
    EXPECT_EQ(font.DotChar, expected.DotChar);
    int mismatches = 0;
    for (const ImFontGlyph& want : expected.Glyphs) {
        const ImFontGlyph* got = font.FindGlyphNoFallback(static_cast<ImWchar>(want.Codepoint));
        const bool same = got != nullptr && got->X0 == want.X0 && got->Y0 == want.Y0 && got->X1 == want.X1 &&
                          got->Y1 == want.Y1 && got->AdvanceX == want.AdvanceX &&
                          got->Visible == want.Visible && texels(atlas, *got) == texels(expected_atlas, want);
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "glyph U+" << std::hex << want.Codepoint << " differs";
        }
    }
    EXPECT_EQ(mismatches, 0);
    int others = 0;
    for (const ImFontGlyph& glyph : font.Glyphs) {
        if (expected.FindGlyphNoFallback(static_cast<ImWchar>(glyph.Codepoint)) == nullptr &&
            !(extra_cjk && is_cjk(glyph.Codepoint))) {
            ++others;
        }
    }
    EXPECT_EQ(others, 0);
}

// A new context made current (CreateContext keeps the current one).
ImGuiContext* current_new_context() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    return context;
}

// The threads of this process.
std::size_t thread_count() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// The fonts of a set in the atlas's order.
std::vector<ImFont*> in_order(const FontSet& set) {
    std::vector<ImFont*> fonts;
    for (const auto& family : set.sized) {
        for (std::size_t size : {2, 0, 1, 3, 4, 5}) {
            fonts.push_back(family[size]);
        }
    }
    return fonts;
}

TEST(FontAtlas, AssembledGlyphsAreTheToolkitBuildersGlyphs) {
    ImGuiContext* reference_context = current_new_context();
    ImFontAtlas& reference_atlas = *ImGui::GetIO().Fonts;
    Reference reference(reference_atlas);
    ImGuiContext* context = current_new_context();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    auto definitions = editor_font_definitions(embedded_assets());
    ASSERT_TRUE(definitions.has_value()) << definitions.error();
    auto built = build_fonts(atlas, std::move(*definitions));
    ASSERT_TRUE(built.has_value()) << built.error();
    const std::vector<ImFont*> fonts = in_order(*built);
    ASSERT_EQ(fonts.size(), reference.fonts.size());
    for (std::size_t k = 0; k < fonts.size(); ++k) {
        // The body fonts of the text families bake the CJK glyphs; the
        // other fonts draw them scaled.
        const bool home = k == 0 || k == 6 || k == 12;
        expect_same_glyphs(reference_atlas, *reference.fonts[k], atlas, *fonts[k], !home,
                           std::string(fonts[k]->GetDebugName()) + " #" + std::to_string(k));
    }
    // The texture the renderers take is the toolkit's own conversion of the
    // atlas's pixels.
    unsigned char* given = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&given, &width, &height);
    const std::vector<unsigned char> ours(given, given + static_cast<std::size_t>(width) * height * 4);
    ImGui::MemFree(atlas.TexPixelsRGBA32);
    atlas.TexPixelsRGBA32 = nullptr;
    unsigned char* converted = nullptr;
    atlas.GetTexDataAsRGBA32(&converted, &width, &height);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), converted));
    ImGui::DestroyContext(context);
    ImGui::DestroyContext(reference_context);
}

// The CJK glyphs join as in one bake either way a bake ends: the worker
// wakes the window once when they are baked, and add() joins them between
// two frames; or the first frame draws them and cannot wait for the worker,
// which runs below the GUI thread's priority: finish() bakes them on the
// calling thread, stops the worker, and joins them at once.
TEST(FontAtlas, DeferredCjkGlyphsJoinAsInOneBake) {
    ImGuiContext* whole_context = current_new_context();
    ImFontAtlas& whole_atlas = *ImGui::GetIO().Fonts;
    auto whole = install_fonts(whole_atlas);
    ASSERT_TRUE(whole.has_value()) << whole.error();

    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "finished at once" : "added once woken");
        ImGuiContext* context = current_new_context();
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const std::size_t threads = thread_count();
        std::atomic<int> ready{0};
        auto installed = install_fonts_deferring_cjk(atlas, prepare_fonts(embedded_assets()), [&] {
            ++ready;
            ready.notify_all();
        });
        ASSERT_TRUE(installed.has_value()) << installed.error();
        const FontSet& fonts = installed->fonts;
        DeferredCjk& cjk = installed->cjk;
        EXPECT_TRUE(cjk.pending());
        // Everything but the CJK glyphs is there at once, at every size.
        for (ImFont* font : in_order(fonts)) {
            for (ImWchar c : {ImWchar('A'), ImWchar(0x1EC7), ImWchar(0x03BB), ImWchar(0xFFFD)}) {
                EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << font->GetDebugName() << " " << c;
            }
            for (ImWchar c : {ImWchar(0x6B4C), ImWchar(0x306E), ImWchar(0xB178)}) {
                EXPECT_EQ(font->FindGlyphNoFallback(c), nullptr) << font->GetDebugName() << " " << c;
            }
        }

        atlas.SetTexID(reinterpret_cast<ImTextureID>(1)); // as a renderer leaves it
        if (at_once) {
            EXPECT_EQ(cjk.finish(), true);
            EXPECT_LE(ready.load(), 1); // woken only by a worker that ended first
        } else {
            ready.wait(0);
            EXPECT_EQ(cjk.add(), true);
            EXPECT_EQ(ready.load(), 1);
        }
        EXPECT_EQ(thread_count(), threads); // the worker has ended
        EXPECT_FALSE(cjk.pending());
        EXPECT_EQ(cjk.add(), false); // ended: nothing more
        EXPECT_EQ(cjk.finish(), false);
        EXPECT_EQ(atlas.TexID, nullptr); // the renderer uploads the new texture
        EXPECT_EQ(in_order(installed_fonts()), in_order(fonts));
        const std::vector<ImFont*> expected = in_order(*whole);
        const std::vector<ImFont*> got = in_order(fonts);
        for (std::size_t k = 0; k < got.size(); ++k) {
            expect_same_glyphs(whole_atlas, *expected[k], atlas, *got[k], false,
                               std::string(got[k]->GetDebugName()) + " #" + std::to_string(k));
            EXPECT_EQ(got[k]->Glyphs.Size, expected[k]->Glyphs.Size);
        }
        ImGui::DestroyContext(context);
    }
    ImGui::DestroyContext(whole_context);
}

// Dropped before its worker ends, the bake stops the worker and waits for
// it: the worker wakes nobody afterwards, and the atlas keeps what it has.
TEST(FontAtlas, ADroppedBakeStopsItsWorkerAndLeavesTheAtlasWithoutCjkGlyphs) {
    ImGuiContext* context = current_new_context();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    PreparedFonts prepared = prepare_fonts(embedded_assets());
    const std::size_t threads = thread_count();
    std::atomic<int> woken{0};
    FontSet fonts;
    {
        auto installed = install_fonts_deferring_cjk(atlas, std::move(prepared), [&] { ++woken; });
        ASSERT_TRUE(installed.has_value()) << installed.error();
        fonts = installed->fonts;
        EXPECT_TRUE(installed->cjk.pending());
        EXPECT_GT(thread_count(), threads);
    }
    // No thread of the bake is left to wake anyone.
    EXPECT_EQ(thread_count(), threads);
    EXPECT_LE(woken.load(), 1);
    EXPECT_EQ(fonts.sans->FindGlyphNoFallback(0x6B4C), nullptr);
    EXPECT_NE(fonts.sans->FindGlyphNoFallback(0x1EC7), nullptr);
    DeferredCjk none;
    EXPECT_FALSE(none.pending());
    EXPECT_EQ(none.add(), false);
    ImGui::DestroyContext(context);
}

// A CJK part that gives no glyph (here one the rasteriser cannot read) ends
// the bake without that face's glyphs, whichever way the bake ends; the
// other faces' glyphs join, and the bake tells which face gave none, once.
TEST(FontAtlas, ACjkPartWithoutGlyphsIsTheBakesFailureToldOnce) {
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "finished at once" : "added once woken");
        ImGuiContext* context = current_new_context();
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        PreparedFonts prepared = prepare_fonts(embedded_assets());
        ASSERT_TRUE(prepared.error.empty()) << prepared.error;
        // The parts are each face's main part, then its CJK part: sans first.
        std::fill(prepared.parts[1].begin(), prepared.parts[1].end(), 0);
        std::atomic<int> ready{0};
        auto installed = install_fonts_deferring_cjk(atlas, std::move(prepared), [&] {
            ++ready;
            ready.notify_all();
        });
        ASSERT_TRUE(installed.has_value()) << installed.error();
        DeferredCjk& cjk = installed->cjk;
        EXPECT_EQ(cjk.take_failure(), ""); // pending
        if (at_once) {
            EXPECT_EQ(cjk.finish(), true);
        } else {
            ready.wait(0);
            EXPECT_EQ(cjk.add(), true);
        }
        EXPECT_FALSE(cjk.pending());
        EXPECT_EQ(cjk.take_failure(), "no CJK glyphs in Quenlith Sans");
        EXPECT_EQ(cjk.take_failure(), "");
        EXPECT_EQ(cjk.add(), false);
        EXPECT_EQ(cjk.take_failure(), "");
        const FontSet& fonts = installed->fonts;
        EXPECT_EQ(fonts.sans->FindGlyphNoFallback(0x6B4C), nullptr);
        EXPECT_NE(fonts.sans->FindGlyphNoFallback(0x1EC7), nullptr);
        EXPECT_NE(fonts.serif->FindGlyphNoFallback(0x6B4C), nullptr);
        EXPECT_NE(fonts.mono->FindGlyphNoFallback(0xB178), nullptr);
        ImGui::DestroyContext(context);
    }
}

TEST(FontAtlas, TextNeedsTheDeferredGlyphsWhenItHoldsACjkCharacter) {
    struct Case {
        std::string_view text;
        bool cjk;
    };
    // "\xE6\xAD" is a sequence cut short; U+3000 the ideographic space.
    const Case cases[] = {
        {"", false},          {"la la", false}, {"Tiếng Việt ₫", false}, {"λόγος", false}, {"\uFFFD", false},
        {"\xE6\xAD", false},  {"歌", true},     {"là の", true},         {"노래", true},   {"\u3000", true},
        {"\xE6\xAD歌", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draws_cjk_glyphs(c.text), c.cjk) << c.text;
    }
}

} // namespace
} // namespace editor::ui
