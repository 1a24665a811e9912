/*
 * Checks the arithmetic that divides a window among its panels. An allocator starts with the whole
 * rectangle, and each request cuts a strip off one edge of what is left, so the order of calls
 * decides who gets the corners. The rest covers the width classes, the limits on the inspector's
 * width and the timed switch of the mixer's height.
 */
#include "editor/ui/application/panel_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace editor::ui {
namespace {

TEST(PanelLayout, PanelsTakeTheRestInCallOrder) {
    // The frame's order: title bar, toolbar, status, lyrics, inspector,
    // mixer, task strip, and the central panel.
    PanelAllocator panels(PanelRect{0, 0, 1280, 800});
    EXPECT_EQ(panels.top(34), (PanelRect{0, 0, 1280, 34}));
    EXPECT_EQ(panels.top(40), (PanelRect{0, 34, 1280, 40}));
    EXPECT_EQ(panels.bottom(30), (PanelRect{0, 770, 1280, 30}));
    EXPECT_EQ(panels.bottom(60), (PanelRect{0, 710, 1280, 60}));
    // The height is what four earlier strips left: 800 - 34 - 40 - 30 - 60 = 636.
    EXPECT_EQ(panels.right(288), (PanelRect{992, 74, 288, 636}));
    // Bottom panels after the inspector are only as wide as what is left of it.
    EXPECT_EQ(panels.bottom(220), (PanelRect{0, 490, 992, 220}));
    EXPECT_EQ(panels.bottom(22), (PanelRect{0, 468, 992, 22}));
    EXPECT_EQ(panels.rest(), (PanelRect{0, 74, 992, 394}));
}

TEST(PanelLayout, RequestsLargerThanTheRoomGetTheRoom) {
    PanelAllocator panels(PanelRect{10, 20, 100, 50});
    EXPECT_EQ(panels.top(80), (PanelRect{10, 20, 100, 50}));
    // The first request took all 50 of the height, so later strips are empty but still lie at the
    // edge, y = 70.
    EXPECT_EQ(panels.bottom(5), (PanelRect{10, 70, 100, 0}));
    EXPECT_EQ(panels.right(300), (PanelRect{10, 70, 100, 0}));
    EXPECT_EQ(panels.left(-4), (PanelRect{10, 70, 0, 0}));
    EXPECT_EQ(panels.rest(), (PanelRect{10, 70, 0, 0}));
}

TEST(PanelLayout, WidthClasses) {
    const std::vector<std::pair<float, int>> cases = {
        {2000, 0}, {1180, 0}, {1179.9f, 1}, {1000, 1}, {900, 1}, {899.5f, 2}, {320, 2}, {0, 2},
    };
    for (auto [width, want] : cases) {
        EXPECT_EQ(width_class(width), want) << width;
    }
}

TEST(PanelLayout, InspectorWidthStaysBetweenItsMinimumAndTheRoom) {
    EXPECT_EQ(inspector_width(288, 1280), 288);
    EXPECT_EQ(inspector_width(20, 1280), 96);
    EXPECT_EQ(inspector_width(1250, 1280), 1280 - 96);
    // The room, 150 - 96 = 54, is below the minimum here, and the minimum wins.
    EXPECT_EQ(inspector_width(150, 150), 96) << "a narrow window keeps the minimum";
    EXPECT_EQ(inspector_width(std::numeric_limits<float>::quiet_NaN(), 1280), 288);
}

TEST(PanelLayout, MixerSwitchesBetween34And220) {
    MixerSwitch mixer;
    EXPECT_EQ(mixer.height, 220);
    EXPECT_FALSE(mixer.advance(true, 0.016f));
    EXPECT_TRUE(mixer.advance(false, 0.05f));
    // Half of the 186 between the two heights goes in 0.05 s; 0.06 s more stops exactly at 34. The
    // result is true only while the height is short of its target.
    EXPECT_FLOAT_EQ(mixer.height, 220 - 93);
    EXPECT_FALSE(mixer.advance(false, 0.06f));
    EXPECT_EQ(mixer.height, 34);
    EXPECT_TRUE(mixer.advance(true, 0.01f));
    EXPECT_GT(mixer.height, 34);
    EXPECT_FALSE(mixer.advance(true, 1.0f));
    EXPECT_EQ(mixer.height, 220);
}

} // namespace
} // namespace editor::ui
