// Icon text and icon buttons, drawn in a headless toolkit context with the
// real fonts: which colours each button paints in each interaction state.
#include "editor/ui/foundation/icons.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <set>

namespace editor::ui::foundation {
namespace {

TEST(PhIcon, TextIsTheThreeByteEncodingOfTheCodePoint) {
    // Traced by hand: 0xE3D0 is 1110 001111 010000 in groups of 4, 6 and 6 bits. With the UTF-8
    // lead bits 1110, 10 and 10 they become EE, 8F and 90.
    EXPECT_EQ(PhIcon::Play.text(), "\xEE\x8F\x90");           // U+E3D0
    EXPECT_EQ(PhIcon::Metronome.text(), "\xEE\xB2\x8E");      // U+EC8E
    EXPECT_EQ(PhIcon::ArrowClockwise.text(), "\xEE\x80\xB6"); // U+E036
    const RichText text = icon_size(PhIcon::Circle, 12.0f);
    EXPECT_EQ(text.text, PhIcon::Circle.text());
    EXPECT_EQ(text.family, FontFamily::Phosphor);
    EXPECT_EQ(text.size, 12.0f);
    std::set<std::uint16_t> distinct;
    for (PhIcon icon : kPhIcons) {
        // Code points in this range all have E as their top four bits, so their UTF-8 form has
        // three bytes and starts with EE.
        EXPECT_GE(icon.code_point, 0xE000);
        EXPECT_LE(icon.code_point, 0xEFFF);
        distinct.insert(icon.code_point);
    }
    // A set drops repeats, so equal sizes mean that no two icons share a code point.
    EXPECT_EQ(distinct.size(), kPhIcons.size());
}

// The colours of the vertices `draw` adds to the window's draw list, with the
// pointer at (x, y).
std::set<ImU32> painted(test_support::ImGuiHarness& ui, float x, float y, const std::function<void()>& draw) {
    ui.move_to(x, y);
    std::set<ImU32> colours;
    // Two frames: the first moves the pointer, the second draws hovered.
    for (int frame = 0; frame < 2; ++frame) {
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration);
            ImDrawList& list = *ImGui::GetWindowDrawList();
            // Vertices before this index belong to the window itself, such as its background, and
            // must not count as the button's. Whatever `draw` puts into another window, such as a
            // tooltip, has a draw list of its own and is not seen either.
            const int first = list.VtxBuffer.Size;
            draw();
            // Forgets the frame before, so that only the last frame's colours are returned.
            colours.clear();
            // Goes by index because the buffer may have been reallocated while `draw` added to it.
            for (int k = first; k < list.VtxBuffer.Size; ++k) {
                colours.insert(list.VtxBuffer[k].col);
            }
            ImGui::End();
        });
    }
    return colours;
}

TEST(IconButtons, SelectedButtonsPaintTheSelectionColoursInEveryState) {
    test_support::ImGuiHarness ui;
    // The expected colours come from the active style, so the test does not depend on the theme's
    // actual values.
    const ImU32 selection_fill = ImGui::GetColorU32(ImGuiCol_Header);
    const ImU32 selection_glyph = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    const ImU32 hovered_fill = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
    const ImU32 idle_fill = ImGui::GetColorU32(ImGuiCol_Button);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    for (const auto& [x, y] : {std::pair{300.0f, 150.0f}, std::pair{10.0f, 10.0f}}) {
        // Of the two pointer places, (300, 150) is away from the button and (10, 10) is on it.
        const bool hovered = x < 100;
        SCOPED_TRACE(hovered ? "hovered" : "away");
        const std::set<ImU32> selected =
            painted(ui, x, y, [] { icon_btn_selected(PhIcon::Cursor, true, "Pointer"); });
        EXPECT_TRUE(selected.contains(selection_fill));
        EXPECT_TRUE(selected.contains(selection_glyph));
        EXPECT_TRUE(selected.contains(border));
        // Checked at both pointer places: hovering must not replace the selection fill, nor may
        // the glyph fall back to the text colour.
        EXPECT_FALSE(selected.contains(hovered_fill));
        EXPECT_FALSE(selected.contains(text));

        const std::set<ImU32> plain =
            painted(ui, x, y, [] { icon_btn_selected(PhIcon::Cursor, false, "Pointer"); });
        // An unselected button swaps its fill with the pointer, so exactly one of the two fills is
        // expected in each round.
        EXPECT_EQ(plain.contains(hovered_fill), hovered);
        EXPECT_EQ(plain.contains(idle_fill), !hovered);
        EXPECT_TRUE(plain.contains(text));
        EXPECT_FALSE(plain.contains(selection_glyph));
    }
}

TEST(IconButtons, FilledButtonsKeepTheirColoursWhenHoveredAndReportClicks) {
    test_support::ImGuiHarness ui;
    const ImU32 fill = IM_COL32(5, 150, 105, 255);
    const ImU32 glyph = IM_COL32(255, 255, 255, 255);
    const std::set<ImU32> hovered =
        painted(ui, 10, 10, [&] { icon_btn_filled(PhIcon::Play, fill, glyph, "Play", 48.0f); });
    EXPECT_TRUE(hovered.contains(fill));
    EXPECT_TRUE(hovered.contains(glyph));
    // The caller's fill has to survive hovering, unlike that of the plain button above.
    EXPECT_FALSE(hovered.contains(ImGui::GetColorU32(ImGuiCol_ButtonHovered)));

    // The area is the given width by 28 points; a click inside reports it.
    ImVec2 size;
    bool clicked = false;
    const auto draw = [&] {
        const bool now = icon_btn_filled(PhIcon::Play, fill, glyph, "Play", 48.0f);
        // Collects over frames, since painted() runs `draw` twice and the second run would
        // otherwise overwrite a click reported in the first.
        clicked = clicked || now;
        // Has to follow the button directly, as it measures the last item.
        size = ImGui::GetItemRectSize();
    };
    // Press and release are each followed by drawn frames, so the toolkit sees the button go down
    // and come up over the same item.
    ui.press(PointerButton::Primary, 40, 20);
    painted(ui, 40, 20, draw);
    ui.release(PointerButton::Primary, 40, 20);
    painted(ui, 40, 20, draw);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(size.x, 48.0f);
    EXPECT_EQ(size.y, 28.0f);
}

} // namespace
} // namespace editor::ui::foundation
