/*
 * Checks the roll's colour conversions and the placement of its rectangle strokes. The colour
 * tests compare plain values, while the stroke test draws into a real window and measures the
 * vertices by colour.
 */
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace editor::ui;

// Each channel is multiplied by 255 / alpha, rounded and held at 255: 10 at alpha 100 is 25.5 and
// becomes 26, while 200 would be 510. Alpha 0 gives all zeros, as there is nothing to divide by.
TEST(RollColors, PremultipliedColoursBecomeStraight) {
    struct Case {
        Rgba8 premultiplied;
        Rgba8 straight;
        int tolerance;
    };
    // At alpha 89 one premultiplied step is worth about 2.9 straight ones, so the blue cannot come
    // back exactly: 46 gives 132 where the accent has 130.
    const Case cases[] = {
        // The accent blue at alpha 89, premultiplied and rounded.
        {{21, 46, 86, 89}, {0x3B, 0x82, 0xF6, 89}, 2},
        {{100, 100, 100, 100}, {255, 255, 255, 100}, 0},
        {{120, 120, 120, 120}, {255, 255, 255, 120}, 0},
        {{0, 0, 0, 24}, {0, 0, 0, 24}, 0},
        {{10, 20, 30, 255}, {10, 20, 30, 255}, 0},
        // Channels above the alpha are not valid premultiplied; they stay
        // at most 255.
        {{200, 10, 0, 100}, {255, 26, 0, 100}, 0},
        {{50, 60, 70, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const Rgba8 got = straight_from_premultiplied(c.premultiplied);
        SCOPED_TRACE(testing::Message()
                     << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a));
        EXPECT_NEAR(got.r, c.straight.r, c.tolerance);
        EXPECT_NEAR(got.g, c.straight.g, c.tolerance);
        EXPECT_NEAR(got.b, c.straight.b, c.tolerance);
        EXPECT_EQ(got.a, c.straight.a);
        // Premultiplying again gives the input back within rounding.
        if (c.premultiplied.r <= c.premultiplied.a) {
            // For the blue, 60 * 89 / 255 is 20.9, within half a step of 21. Rows with red above
            // alpha are skipped, since clamping has lost their value.
            EXPECT_NEAR(got.r * got.a / 255.0, c.premultiplied.r, 0.5);
        }
    }
}

TEST(RollColors, DimmedChipsAndRoles) {
    // All four channels are scaled by 0.85, alpha included: 219 becomes 186 and 255 becomes 217.
    EXPECT_EQ(dimmed(rgb_hex(0xDB2777)), (Rgba8{186, 33, 101, 217}));
    EXPECT_EQ(dimmed(rgb_hex(0xFFFFFF)), (Rgba8{217, 217, 217, 217}));
    EXPECT_EQ(dimmed(Rgba8{0, 1, 2, 255}), (Rgba8{0, 1, 2, 217}));
    EXPECT_EQ(role_color(editor::phoneme::PhoneRole::Pre), rgb_hex(0xDB2777));
    EXPECT_EQ(role_color(editor::phoneme::PhoneRole::Anchor), rgb_hex(0x059669));
    EXPECT_EQ(role_color(editor::phoneme::PhoneRole::Tail), rgb_hex(0x2563EB));
    EXPECT_EQ(role_color(editor::phoneme::PhoneRole::Breath), rgb_hex(0x475569));
}

TEST(RollColors, StrokesStayInsideOrOutsideTheRectangle) {
    test_support::ImGuiHarness ui;
    ImGuiStyle& style = ImGui::GetStyle();
    // Set before the frame starts, because the draw lists take these flags when it does.
    // Anti-aliasing would add a transparent fringe and pull the solid vertices in from the
    // stroke's real edge.
    style.AntiAliasedLines = false;
    style.AntiAliasedLinesUseTex = false;
    roll_test::Drawn inside;
    roll_test::Drawn outside;
    ui.frame([&](const editor::ui::FrameInput&) {
        ImGui::Begin("strokes");
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        // An index rather than a pointer, since the strokes may reallocate the buffer. It skips
        // the vertices of the window's own frame.
        const int first = draw.VtxBuffer.Size;
        stroke_rect_inside(draw, ImVec2(100, 100), ImVec2(200, 150), 0, 4, kSlur);
        stroke_rect_outside(draw, ImVec2(300, 100), ImVec2(400, 150), 0, 2, kGreen);
        inside.vertices.assign(draw.VtxBuffer.Data + first, draw.VtxBuffer.Data + draw.VtxBuffer.Size);
        // Both strokes share one list of vertices; their different colours tell them apart.
        outside.vertices = inside.vertices;
        ImGui::End();
    });
    const auto in = inside.bounds_of(kSlur);
    ASSERT_TRUE(in.has_value());
    EXPECT_NEAR(in->x0, 100, 0.02);
    EXPECT_NEAR(in->y0, 100, 0.02);
    EXPECT_NEAR(in->x1, 200, 0.02);
    EXPECT_NEAR(in->y1, 150, 0.02);
    const auto out = outside.bounds_of(kGreen);
    ASSERT_TRUE(out.has_value());
    // A stroke of 2 pixels lies wholly outside, so 300 to 400 grows to 298 to 402.
    EXPECT_NEAR(out->x0, 298, 0.02);
    EXPECT_NEAR(out->y0, 98, 0.02);
    EXPECT_NEAR(out->x1, 402, 0.02);
    EXPECT_NEAR(out->y1, 152, 0.02);
}

} // namespace
