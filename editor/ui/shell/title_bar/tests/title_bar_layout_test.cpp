// The title bar's geometry as plain functions: buttons, left area, drag
// region, title fitting and placement, and the mark's pixel size.
#include "editor/ui/shell/title_bar/title_bar_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace editor::ui {
namespace {

void expect_rect(const ChromeRect& got, float x0, float y0, float x1, float y1, const char* what) {
    EXPECT_FLOAT_EQ(got.min.x, x0) << what;
    EXPECT_FLOAT_EQ(got.min.y, y0) << what;
    EXPECT_FLOAT_EQ(got.max.x, x1) << what;
    EXPECT_FLOAT_EQ(got.max.y, y1) << what;
}

TEST(TitleBarLayout, ButtonsSitAtTheRightAndTheLeftAreaFillsTheRest) {
    const TitleBarLayout wide = title_bar_layout({ImVec2(0, 0), ImVec2(1280, 34)});
    expect_rect(wide.close, 1232, 2, 1278, 32, "close");
    expect_rect(wide.maximize, 1186, 2, 1232, 32, "maximize");
    expect_rect(wide.minimize, 1140, 2, 1186, 32, "minimize");
    expect_rect(wide.left, 0, 0, 1136, 34, "left");
    // A narrow window keeps 80 points for the left area, under the buttons.
    const TitleBarLayout narrow = title_bar_layout({ImVec2(0, 0), ImVec2(200, 34)});
    expect_rect(narrow.minimize, 60, 2, 106, 32, "narrow minimize");
    expect_rect(narrow.left, 0, 0, 80, 34, "narrow left");
}

TEST(TitleBarLayout, DragRegionExistsOnlyWhenWiderThan24) {
    const ChromeRect bar{ImVec2(0, 0), ImVec2(1280, 34)};
    struct Case {
        float menus_end;
        float minimize_left;
        bool exists;
    };
    const std::vector<Case> cases{
        {200, 1140, true}, {200, 252, true},    {200, 252.5f, true}, {200, 252.0f - 0.01f, false},
        {200, 228, false}, {1200, 1140, false},
    };
    // 252: 214 .. 238 is exactly 24 wide, which is not enough.
    for (const Case& c : cases) {
        const auto region = title_drag_region(bar, c.menus_end, c.minimize_left);
        const bool expected = c.minimize_left - 14 - (c.menus_end + 14) > 24;
        EXPECT_EQ(region.has_value(), expected) << c.menus_end << " " << c.minimize_left;
        if (region) {
            expect_rect(*region, c.menus_end + 14, 0, c.minimize_left - 14, 34, "region");
        }
    }
    EXPECT_FALSE(title_drag_region(bar, 200, 252));
    EXPECT_TRUE(title_drag_region(bar, 200, 252.5f));
}

TEST(TitleBarLayout, TitleShrinksInHalfPointStepsDownToNine) {
    // A text 10 times as wide as its size.
    const auto width_at = [](float size) { return size * 10; };
    struct Case {
        float room;
        float size;
    };
    const std::vector<Case> cases{{200, 12.5f}, {125, 12.5f}, {124.9f, 12.0f}, {110, 11.0f},
                                  {95, 9.5f},   {90, 9.0f},   {10, 9.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fit_title_size(c.room, width_at), c.size) << c.room;
    }
    int measured = 0;
    fit_title_size(0, [&](float size) {
        ++measured;
        return size;
    });
    EXPECT_EQ(measured, 8); // 12.5, 12, ..., 9: laid out again at each step
}

TEST(TitleBarLayout, TitleIsCentredOnTheBarAndKeptInsideTheRegion) {
    const ChromeRect bar{ImVec2(0, 0), ImVec2(1000, 34)};
    struct Case {
        float region_left;
        float region_right;
        float width;
        float left;
    };
    const std::vector<Case> cases{
        {300, 900, 100, 450}, // centred
        {480, 900, 100, 480}, // pushed right by the menus
        {300, 520, 100, 420}, // pushed left by the buttons
        {300, 350, 100, 300}, // wider than the region: starts at its left
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(title_left(bar, {ImVec2(c.region_left, 0), ImVec2(c.region_right, 34)}, c.width),
                        c.left)
            << c.region_left << " " << c.region_right;
    }
}

TEST(TitleBarLayout, MarkPixelsFollowTheScale) {
    struct Case {
        float pixels_per_point;
        int pixels;
    };
    for (const Case& c : std::vector<Case>{
             {1, 32}, {1.33f, 32}, {1.34f, 48}, {2, 48}, {2.5f, 64}, {2.66f, 64}, {2.7f, 128}, {4, 128}}) {
        EXPECT_EQ(title_icon_pixels(c.pixels_per_point), c.pixels) << c.pixels_per_point;
    }
}

} // namespace
} // namespace editor::ui
