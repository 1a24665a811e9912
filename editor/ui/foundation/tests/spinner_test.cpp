// The spinner drawn in a headless toolkit context: where its stroke lies,
// how much of the circle it covers, how far the cursor moves, and that it
// turns from one frame to the next.
#include "editor/ui/foundation/spinner.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace editor::ui::foundation {
namespace {

constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;

TEST(SpinnerArc, TurnsOnceASecondAndCoversThreeQuarters) {
    const struct {
        double seconds;
        float start;
    } cases[] = {
        {0.0, 0.0f}, {0.25, 0.25f * kTurn}, {0.5, 0.5f * kTurn},
        {1.0, 0.0f}, {3.75, 0.75f * kTurn}, {-0.25, 0.75f * kTurn},
    };
    for (const auto& c : cases) {
        const SpinnerArc arc = spinner_arc(c.seconds);
        EXPECT_NEAR(arc.start, c.start, 1e-5f) << c.seconds;
        EXPECT_GE(arc.start, 0.0f) << c.seconds;
        EXPECT_LT(arc.start, kTurn) << c.seconds;
        EXPECT_NEAR(arc.end - arc.start, 0.75f * kTurn, 1e-5f) << c.seconds;
    }
}

struct DrawnSpinner {
    ImVec2 item_min, item_max, cursor_after;
    std::vector<ImVec2> points; // every vertex the spinner added
    ImU32 colour = 0;
};

DrawnSpinner draw_spinner(test_support::ImGuiHarness& ui, float radius, float thickness) {
    DrawnSpinner drawn;
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("spinner", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const int first = list.VtxBuffer.Size;
        spinner(radius, thickness);
        drawn.item_min = ImGui::GetItemRectMin();
        drawn.item_max = ImGui::GetItemRectMax();
        drawn.cursor_after = ImGui::GetCursorScreenPos();
        for (int k = first; k < list.VtxBuffer.Size; ++k) {
            drawn.points.push_back(list.VtxBuffer[k].pos);
            drawn.colour = list.VtxBuffer[k].col;
        }
        ImGui::End();
    });
    return drawn;
}

TEST(Spinner, StrokesThreeQuartersOfARingInsideItsItemAndTurns) {
    test_support::ImGuiHarness ui;
    for (const float radius : {8.0f, 12.0f}) {
        SCOPED_TRACE(radius);
        const float thickness = 2.0f;
        const DrawnSpinner first = draw_spinner(ui, radius, thickness);
        ASSERT_FALSE(first.points.empty());
        EXPECT_EQ(first.colour, ImGui::GetColorU32(ImGuiCol_CheckMark));
        // The item is at least the square, centred on a framed line.
        EXPECT_NEAR(first.item_max.x - first.item_min.x, 2 * radius, 0.01f);
        const float height = std::max(2 * radius, ImGui::GetFrameHeight());
        EXPECT_NEAR(first.item_max.y - first.item_min.y, height, 0.01f);
        const ImVec2 centre(first.item_min.x + radius, (first.item_min.y + first.item_max.y) * 0.5f);
        // Every vertex lies on the ring the stroke covers (its edges are
        // feathered by up to a point), and the angles they cover span three
        // quarters of the circle: of 12 sectors of 30 degrees, 9 are
        // touched, or 10 where the arc's ends fall inside sectors.
        std::vector<bool> sectors(12, false);
        for (const ImVec2& p : first.points) {
            const float d = std::hypot(p.x - centre.x, p.y - centre.y);
            EXPECT_GE(d, radius - thickness - 1.01f);
            EXPECT_LE(d, radius + 1.01f);
            float angle = std::atan2(p.y - centre.y, p.x - centre.x);
            if (angle < 0) {
                angle += kTurn;
            }
            sectors[static_cast<std::size_t>(angle / kTurn * 12.0f) % 12] = true;
        }
        const auto touched = std::count(sectors.begin(), sectors.end(), true);
        EXPECT_GE(touched, 9);
        EXPECT_LE(touched, 10);
        // The next frame (1/60 s later) draws the arc turned on.
        const DrawnSpinner second = draw_spinner(ui, radius, thickness);
        ASSERT_EQ(second.points.size(), first.points.size());
        float moved = 0.0f;
        for (std::size_t k = 0; k < first.points.size(); ++k) {
            moved = std::max(moved, std::hypot(second.points[k].x - first.points[k].x,
                                               second.points[k].y - first.points[k].y));
        }
        EXPECT_GT(moved, 0.5f);
    }
}

TEST(Spinner, OutOfSightItDrawsNothingButKeepsItsPlace) {
    test_support::ImGuiHarness ui;
    std::size_t added = 1;
    float advance = 0.0f;
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("scrolled", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Dummy(ImVec2(10, 400)); // the spinner lies below the visible part
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const int first = list.VtxBuffer.Size;
        const float before = ImGui::GetCursorScreenPos().y;
        spinner(8.0f, 2.0f);
        advance = ImGui::GetCursorScreenPos().y - before;
        added = static_cast<std::size_t>(list.VtxBuffer.Size - first);
        ImGui::End();
    });
    EXPECT_EQ(added, 0u);
    EXPECT_GE(advance, 16.0f);
}

} // namespace
} // namespace editor::ui::foundation
