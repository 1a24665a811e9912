// The editor's font atlas, built for real from the embedded fonts.
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/phosphor_icons.h"

#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

// Every Vietnamese letter (both cases, all tones) and the đồng sign.
constexpr std::u32string_view kVietnamese =
    U"aàảãáạăằẳẵắặâầẩẫấậđeèẻẽéẹêềểễếệiìỉĩíịoòỏõóọôồổỗốộơờởỡớợuùủũúụưừửữứựyỳỷỹýỵ"
    U"AÀẢÃÁẠĂẰẲẴẮẶÂẦẨẪẤẬĐEÈẺẼÉẸÊỀỂỄẾỆIÌỈĨÍỊOÒỎÕÓỌÔỒỔỖỐỘƠỜỞỠỚỢUÙỦŨÚỤƯỪỬỮỨỰYỲỶỸÝỴ₫";

// Lyrics in the editor's languages: Vietnamese, Greek, Japanese (kanji and
// kana) and Korean.
constexpr std::u32string_view kLyrics = U"Tiếng Việt λόγος 歌の노래";

std::string hex(char32_t c) {
    return testing::PrintToString(static_cast<std::uint32_t>(c));
}

TEST(Fonts, EveryTextFamilyHasEveryVietnameseLetterAtEverySize) {
    test_support::ImGuiHarness ui;
    const FontSet& fonts = ui.fonts();
    ASSERT_NE(fonts.sans, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], fonts.sans); // the default font
    for (FontFamily family :
         {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Serif, FontFamily::Phosphor}) {
        for (float size : kFontSizes) {
            const ImFont* font = fonts.font(family, size);
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize, size);
            for (char32_t c : kVietnamese) {
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << font->GetDebugName() << " " << size << " " << hex(c);
            }
        }
    }
}

TEST(Fonts, LyricsOfEveryLanguageHaveGlyphsInSansAndMonoAtEverySize) {
    test_support::ImGuiHarness ui;
    const FontSet& fonts = ui.fonts();
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Serif}) {
        for (float size : kFontSizes) {
            const ImFont* font = fonts.font(family, size);
            for (char32_t c : kLyrics) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(glyph, nullptr) << font->GetDebugName() << " " << size << " " << hex(c);
                if (c != U' ') {
                    EXPECT_GT(glyph->X1 - glyph->X0, size * 0.1f) << hex(c);
                }
            }
            // CJK glyphs baked at the body size are drawn scaled.
            const ImFontGlyph* song = font->FindGlyphNoFallback(0x6B4C);
            const ImFontGlyph* body = fonts.font(family, kFontSize)->FindGlyphNoFallback(0x6B4C);
            EXPECT_NEAR(song->AdvanceX, body->AdvanceX * size / kFontSize, 0.01f);
            EXPECT_FLOAT_EQ(song->U0, body->U0);
            EXPECT_FLOAT_EQ(song->V1, body->V1);
        }
    }
}

TEST(Fonts, EveryIconIsInThePhosphorFamilyAtEverySizeAndNowhereElse) {
    test_support::ImGuiHarness ui;
    const FontSet& fonts = ui.fonts();
    for (float size : kFontSizes) {
        for (PhIcon icon : kPhIcons) {
            const ImFontGlyph* glyph =
                fonts.font(FontFamily::Phosphor, size)->FindGlyphNoFallback(icon.code_point);
            ASSERT_NE(glyph, nullptr) << size << " " << hex(icon.code_point);
            EXPECT_GT(glyph->X1 - glyph->X0, size * 0.3f); // drawn, not an empty box
            EXPECT_EQ(fonts.font(FontFamily::Proportional, size)->FindGlyphNoFallback(icon.code_point),
                      nullptr);
        }
    }
    // Digits and capitals in the icon family come from the sans face.
    const ImFont* icons = fonts.phosphor;
    for (char c : {'0', '7', 'A', 'Q'}) {
        const ImFontGlyph* glyph = icons->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(glyph, nullptr) << c;
        EXPECT_FLOAT_EQ(glyph->AdvanceX, fonts.sans->FindGlyphNoFallback(static_cast<ImWchar>(c))->AdvanceX);
    }
}

TEST(Fonts, FacesHaveTheirRolesAndTheAtlasStaysWithinItsLimit) {
    test_support::ImGuiHarness ui;
    const FontSet& fonts = ui.fonts();
    EXPECT_STREQ(fonts.sans->GetDebugName(), "Quenlith Sans");
    EXPECT_STREQ(fonts.serif->GetDebugName(), "Quenlith Serif");
    EXPECT_STREQ(fonts.mono->GetDebugName(), "Quenlith Mono");
    EXPECT_STREQ(fonts.phosphor->GetDebugName(), "Phosphor");
    EXPECT_FLOAT_EQ(fonts.mono->FindGlyph('i')->AdvanceX, fonts.mono->FindGlyph('W')->AdvanceX);
    EXPECT_LT(fonts.sans->FindGlyph('i')->AdvanceX, fonts.sans->FindGlyph('W')->AdvanceX);
    EXPECT_NE(fonts.serif->CalcTextSizeA(kFontSize, FLT_MAX, 0, "Velmora ước").x,
              fonts.sans->CalcTextSizeA(kFontSize, FLT_MAX, 0, "Velmora ước").x);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, 4096);
    EXPECT_LE(atlas.TexHeight, 4096);
    // The nearest baked size serves sizes in between.
    EXPECT_EQ(fonts.font(FontFamily::Proportional, 13.4f), fonts.sans);
    EXPECT_EQ(fonts.font(FontFamily::Proportional, 40.0f), fonts.font(FontFamily::Proportional, 16.0f));
}

TEST(Fonts, ACorruptOrTruncatedFrameFailsInstallationNamingTheFace) {
    const EmbeddedAssets& real = embedded_assets();
    std::vector<unsigned char> corrupt(real.serif_zst.begin(), real.serif_zst.end());
    for (std::size_t k = corrupt.size() / 2; k < corrupt.size() / 2 + 64; ++k) {
        corrupt[k] ^= 0x5A;
    }
    const std::vector<unsigned char> truncated(real.mono_cjk_zst.begin(),
                                               real.mono_cjk_zst.begin() + real.mono_cjk_zst.size() / 2);
    struct Case {
        EmbeddedAssets assets;
        std::string face;
    };
    EmbeddedAssets with_corrupt_serif = real;
    with_corrupt_serif.serif_zst = corrupt;
    EmbeddedAssets with_truncated_mono = real;
    with_truncated_mono.mono_cjk_zst = truncated;
    EmbeddedAssets with_no_sans = real;
    with_no_sans.sans_zst = {};
    for (const Case& c : {Case{with_corrupt_serif, "Quenlith Serif"},
                          Case{with_truncated_mono, "Quenlith Mono"}, Case{with_no_sans, "Quenlith Sans"}}) {
        ImGuiContext* context = ImGui::CreateContext();
        auto definitions = editor_font_definitions(c.assets);
        ASSERT_FALSE(definitions.has_value());
        EXPECT_NE(definitions.error().find(c.face), std::string::npos) << definitions.error();
        // The window's fonts, prepared ahead, fail as they install, with the
        // same message, and the atlas stays as it was.
        const PreparedFonts prepared = prepare_fonts(c.assets);
        EXPECT_EQ(prepared.error, definitions.error());
        auto installed = install_fonts_deferring_cjk(*ImGui::GetIO().Fonts, prepared, {});
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error(), definitions.error());
        EXPECT_TRUE(ImGui::GetIO().Fonts->Fonts.empty());
        ImGui::DestroyContext(context);
    }
}

TEST(Fonts, ASecondFaceUnderOneNameReplacesTheFirst) {
    ImGuiContext* context = ImGui::CreateContext();
    auto definitions = editor_font_definitions(embedded_assets());
    ASSERT_TRUE(definitions.has_value()) << definitions.error();
    const std::size_t faces = definitions->faces.size();
    // The mono face's bytes under the sans name: the proportional family is
    // then monospaced.
    auto mono = decompress_font("mono", embedded_assets().mono_zst);
    ASSERT_TRUE(mono.has_value());
    const unsigned char* mono_bytes = mono->view.data();
    insert_font(*definitions, "Quenlith Sans", std::move(*mono));
    EXPECT_EQ(definitions->faces.size(), faces);
    EXPECT_EQ(definitions->face("Quenlith Sans")->main.view.data(), mono_bytes);
    EXPECT_TRUE(definitions->face("Quenlith Sans")->cjk.view.empty());
    const auto fonts = build_fonts(*ImGui::GetIO().Fonts, std::move(*definitions));
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    EXPECT_FLOAT_EQ(fonts->sans->FindGlyph('i')->AdvanceX, fonts->sans->FindGlyph('W')->AdvanceX);
    ImGui::DestroyContext(context);
}

// The toolkit's allocator, made to fail: every request of `size` bytes, and
// every one of `at_least` bytes or more; the requests it refused counted.
struct FailingAllocator {
    std::size_t size = 0;
    std::size_t at_least = SIZE_MAX;
    int refused = 0;

    FailingAllocator(std::size_t exact, std::size_t from = SIZE_MAX) : size(exact), at_least(from) {
        ImGui::SetAllocatorFunctions(allocate, release, this);
    }
    ~FailingAllocator() { ImGui::SetAllocatorFunctions(allocate, release, nullptr); }
    FailingAllocator(const FailingAllocator&) = delete;
    FailingAllocator& operator=(const FailingAllocator&) = delete;

    static void* allocate(std::size_t bytes, void* user) {
        auto* failing = static_cast<FailingAllocator*>(user);
        if (failing != nullptr && (bytes == failing->size || bytes >= failing->at_least)) {
            ++failing->refused;
            return nullptr;
        }
        return std::malloc(bytes);
    }
    static void release(void* bytes, void*) { std::free(bytes); }
};

// Every allocation of the toolkit's memory in an install is checked: one
// that fails is the install's error, never a write through a null pointer.
// The faces' bytes, the copies of the faces the atlas takes over, the
// texture of the first install and the texture the CJK glyphs grow it to.
TEST(Fonts, AnAllocationTheToolkitRefusesIsTheInstallsError) {
    const EmbeddedAssets& assets = embedded_assets();
    const PreparedFonts prepared = prepare_fonts(assets);
    ASSERT_TRUE(prepared.error.empty()) << prepared.error;
    // The sizes a good install asks for: the sans face's main part and the
    // texture before the CJK glyphs join.
    const std::size_t sans = prepared.parts[0].size();
    std::size_t texture = 0;
    {
        ImGuiContext* context = ImGui::CreateContext();
        auto good = install_fonts_deferring_cjk(*ImGui::GetIO().Fonts, prepared, {});
        ASSERT_TRUE(good.has_value()) << good.error();
        texture = static_cast<std::size_t>(ImGui::GetIO().Fonts->TexWidth) *
                  static_cast<std::size_t>(ImGui::GetIO().Fonts->TexHeight) * 4;
        good->cjk = DeferredCjk();
        ImGui::DestroyContext(context);
    }

    {
        FailingAllocator failing(sans);
        const auto mono = decompress_font("Quenlith Sans", assets.sans_zst);
        ASSERT_FALSE(mono.has_value());
        EXPECT_EQ(mono.error(), "decompress font Quenlith Sans: out of memory");
        const auto definitions = editor_font_definitions(assets);
        ASSERT_FALSE(definitions.has_value());
        EXPECT_EQ(definitions.error(), "decompress font Quenlith Sans: out of memory");
        EXPECT_EQ(failing.refused, 2);
    }
    const struct {
        const char* name;
        std::size_t refused_size;
        std::string error;
    } cases[] = {
        {"the sans face's copy", sans, "install font Quenlith Sans: out of memory"},
        {"the texture", texture, "build the font atlas: out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiContext* context = ImGui::CreateContext();
        {
            FailingAllocator failing(c.refused_size);
            auto installed = install_fonts_deferring_cjk(*ImGui::GetIO().Fonts, prepared, {});
            ASSERT_FALSE(installed.has_value());
            EXPECT_EQ(installed.error(), c.error);
            EXPECT_GE(failing.refused, 1);
        }
        ImGui::DestroyContext(context);
    }

    // The CJK glyphs refused the texture they grow the atlas to: the bake
    // ends without them, and the atlas keeps the texture and glyphs it had.
    ImGuiContext* context = ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    auto installed = install_fonts_deferring_cjk(atlas, prepared, {});
    ASSERT_TRUE(installed.has_value()) << installed.error();
    const unsigned int* pixels = atlas.TexPixelsRGBA32;
    const int height = atlas.TexHeight;
    {
        FailingAllocator failing(SIZE_MAX, std::size_t{1} << 20);
        const auto added = installed->cjk.finish();
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), "add the CJK glyphs to the font atlas: out of memory");
        EXPECT_EQ(failing.refused, 1);
    }
    EXPECT_FALSE(installed->cjk.pending());
    EXPECT_EQ(atlas.TexPixelsRGBA32, pixels);
    EXPECT_EQ(atlas.TexHeight, height);
    EXPECT_EQ(installed->fonts.sans->FindGlyphNoFallback(0x6B4C), nullptr);
    EXPECT_NE(installed->fonts.sans->FindGlyphNoFallback(0x1EC7), nullptr);
    ImGui::DestroyContext(context);
}

} // namespace
} // namespace editor::ui
