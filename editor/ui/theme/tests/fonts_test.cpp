// The editor's font atlas, built for real from the embedded fonts.
#include "editor/ui/theme/fonts.h"

#include "test_support/gui/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

// Every Vietnamese letter (both cases, all tones) and the đồng sign.
constexpr std::u32string_view kVietnamese =
    U"aàảãáạăằẳẵắặâầẩẫấậđeèẻẽéẹêềểễếệiìỉĩíịoòỏõóọôồổỗốộơờởỡớợuùủũúụưừửữứựyỳỷỹýỵ"
    U"AÀẢÃÁẠĂẰẲẴẮẶÂẦẨẪẤẬĐEÈẺẼÉẸÊỀỂỄẾỆIÌỈĨÍỊOÒỎÕÓỌÔỒỔỖỐỘƠỜỞỠỚỢUÙỦŨÚỤƯỪỬỮỨỰYỲỶỸÝỴ₫";

// The icon font is searched along with the three text fonts, so it must carry the letters besides
// its icons.
TEST(Fonts, TextFontsHoldEveryVietnameseLetter) {
    test_support::ImGuiHarness ui;
    const editor::ui::FontSet& fonts = ui.fonts();
    ASSERT_NE(fonts.sans, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], fonts.sans); // the default font
    for (ImFont* font : {fonts.sans, fonts.serif, fonts.mono, fonts.phosphor}) {
        SCOPED_TRACE(font->GetDebugName());
        for (char32_t c : kVietnamese) {
            // The lookup without fallback gives null for a missing glyph; FindGlyph would return
            // the fallback glyph and hide the gap.
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

TEST(Fonts, IconsLiveInThePhosphorFontOnly) {
    test_support::ImGuiHarness ui;
    const editor::ui::FontSet& fonts = ui.fonts();
    // Circle, Metronome and ArrowRight in phosphor_icons.h. Metronome has the highest code point
    // listed there, so a glyph range that ends too early loses it first.
    for (ImWchar icon : {ImWchar(0xE18A), ImWchar(0xEC8E), ImWchar(0xE06C)}) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << icon);
        const ImFontGlyph* glyph = fonts.phosphor->FindGlyphNoFallback(icon);
        ASSERT_NE(glyph, nullptr);
        EXPECT_GT(glyph->X1 - glyph->X0, 4.0f); // drawn, not an empty box
        EXPECT_EQ(fonts.sans->FindGlyphNoFallback(icon), nullptr);
        EXPECT_EQ(fonts.mono->FindGlyphNoFallback(icon), nullptr);
    }
}

// The debug name is only a label from the font's configuration, so the measured widths below check
// the faces themselves.
TEST(Fonts, FacesAreTheNamedOnesAndMonoIsMonospaced) {
    test_support::ImGuiHarness ui;
    const editor::ui::FontSet& fonts = ui.fonts();
    EXPECT_STREQ(fonts.sans->GetDebugName(), "Noto Sans");
    EXPECT_STREQ(fonts.serif->GetDebugName(), "Noto Serif");
    EXPECT_STREQ(fonts.mono->GetDebugName(), "Noto Sans Mono");
    EXPECT_STREQ(fonts.phosphor->GetDebugName(), "Phosphor");
    // A narrow and a wide letter must advance equally in the fixed-width face. The next line
    // demands a difference in the sans face, which shows that this pair of letters can tell the
    // two kinds apart.
    EXPECT_FLOAT_EQ(fonts.mono->FindGlyph('i')->AdvanceX, fonts.mono->FindGlyph('W')->AdvanceX);
    EXPECT_LT(fonts.sans->FindGlyph('i')->AdvanceX, fonts.sans->FindGlyph('W')->AdvanceX);
    // Serif and sans are different faces.
    EXPECT_NE(fonts.serif->CalcTextSizeA(editor::ui::kFontSize, FLT_MAX, 0, "Velmora ước").x,
              fonts.sans->CalcTextSizeA(editor::ui::kFontSize, FLT_MAX, 0, "Velmora ước").x);
}

} // namespace
