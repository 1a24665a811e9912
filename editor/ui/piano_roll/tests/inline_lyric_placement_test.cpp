// Where the inline lyric editor's frame goes over its note, and the frame as
// the roll draws it: a foreground area at that place, at least that wide.
#include "editor/ui/piano_roll/inline_lyric_editor.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <vector>

namespace editor::ui {
namespace {

// A grid from x 56 to `right`, y 32 to `bottom`.
CanvasLayout placement_layout(float right, float bottom) {
    CanvasLayout layout;
    layout.min_x = 0;
    layout.min_y = 0;
    layout.max_x = right;
    layout.max_y = bottom + 40;
    layout.ruler_bottom = 32;
    layout.grid_top = 32;
    layout.grid_bottom = bottom;
    layout.grid_left = 56;
    return layout;
}

TEST(InlineLyricPlacement, WidthFollowsTheNoteWithinLimitsAndTheFrameStaysInTheGrid) {
    struct Case {
        const char* name;
        float right;
        float bottom;
        std::uint32_t start;
        std::uint32_t end;
        std::uint8_t midi;
        float scroll_x;
        float scroll_y;
        InlineLyricPlacement expected;
    };
    // Zoom 1 at 120 beats per minute: x = 56 + tick - scroll x; row top =
    // 32 + (96 - midi) x 18 - scroll y. Grid width 1000: at most 550 wide.
    const std::vector<Case> cases = {
        {"a short note: 140 wide", 1056, 728, 100, 200, 60, 0, 0, {156, 678, 140}},
        {"a long note: 55% of the grid", 1056, 728, 0, 2000, 60, 0, 0, {56, 678, 550}},
        {"the note's width between", 1056, 728, 100, 400, 60, 0, 0, {156, 678, 300}},
        {"near the right edge", 1056, 728, 900, 1000, 60, 0, 0, {916, 678, 140}},
        {"scrolled past its start", 1056, 728, 100, 400, 60, 500, 0, {56, 678, 300}},
        {"a row above the view", 1056, 728, 100, 200, 96, 0, 100, {156, 32, 140}},
        {"a row below the view", 1056, 728, 100, 200, 36, 0, 0, {156, 704, 140}},
        {"a canvas narrower than the least width", 156, 40, 0, 200, 60, 0, 0, {56, 32, 55}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument document;
        editor::score::TempoIndex tempo_index;
        const TimeAxis axis = TimeAxis::of(document, 56, c.scroll_x, 1.0f, tempo_index);
        score::Note note;
        note.start_tick = c.start;
        note.end_tick = c.end;
        note.midi = c.midi;
        const InlineLyricPlacement place =
            place_inline_lyric(placement_layout(c.right, c.bottom), axis, note, c.scroll_y);
        EXPECT_FLOAT_EQ(place.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(place.y, c.expected.y) << c.name;
        EXPECT_FLOAT_EQ(place.width, c.expected.width) << c.name;
    }
}

TEST(InlineLyricPlacement, TheRollShowsTheFrameThereUntilTheNoteIsGone) {
    roll_test::RollFixture roll;
    const score::NoteId id = roll.add(480, 960, 70);
    roll.lyric_target = id;
    roll.lyric_text = "la";
    roll.state.lyric_focus_request = true;
    roll.run();
    roll.run();
    const std::string name = fmt::format("velmora_inline_lyric##{}", id.value);
    const ImGuiWindow* area = ImGui::FindWindowByName(name.c_str());
    ASSERT_NE(area, nullptr);
    // Zoom 1: the note starts at 56 + 480; its row (26 below the top) at
    // 32 + 26 x 18; 480 pixels wide.
    EXPECT_FLOAT_EQ(area->Pos.x, roll_test::kGridLeft + 480);
    EXPECT_FLOAT_EQ(area->Pos.y, roll_test::kGridTop + 26 * 18 - 2);
    EXPECT_GE(area->Size.x, 480.0f);
    EXPECT_TRUE(area->Active);
    // The frame: a white fill, the blue outline, the text in ink.
    const auto drawn_in = [&](Rgba8 colour) {
        const ImDrawList& list = *area->DrawList;
        for (int i = 0; i < list.VtxBuffer.Size; ++i) {
            if (list.VtxBuffer[i].col == packed(colour)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(drawn_in(kRollWhite));
    EXPECT_TRUE(drawn_in(kAccentBlue));
    EXPECT_TRUE(drawn_in(kInk));
    EXPECT_FALSE(roll.state.lyric_focus_request);
    EXPECT_EQ(roll.lyric_text, "la");

    roll.document.remove_notes(std::set<score::NoteId>{id});
    roll.state.note_order_dirty = true;
    const PianoRollOutput output = roll.run();
    EXPECT_FALSE(roll.lyric_target);
    EXPECT_TRUE(roll.lyric_text.empty());
    EXPECT_FALSE(output.edited);
    roll.run();
    EXPECT_FALSE(area->Active) << "no area once the editor is closed";
}

} // namespace
} // namespace editor::ui
