#include "editor/ui/inspector/inspector_state.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

TEST(InspectorState, LeavingPlanModeDropsTargetsAndTheLyricTexts) {
    InspectorState state;
    state.lyric_note = score::NoteId{1};
    state.lyric_buffer = "la";
    state.inline_lyric_note = score::NoteId{2};
    state.inline_lyric_text = "li";
    state.phoneme_note = score::NoteId{3};
    state.phoneme_buffer = "l a";
    state.pending_override_notice = 2;
    state.leave_plan_mode();
    EXPECT_FALSE(state.lyric_note);
    EXPECT_FALSE(state.inline_lyric_note);
    EXPECT_FALSE(state.phoneme_note);
    EXPECT_TRUE(state.lyric_buffer.empty());
    EXPECT_TRUE(state.inline_lyric_text.empty());
    EXPECT_EQ(state.phoneme_buffer, "l a");
    EXPECT_EQ(state.pending_override_notice, 2u);
}

} // namespace
} // namespace editor::ui
