/*
 * Checks InspectorState by itself, with no window or toolkit: what a mode switch drops and keeps,
 * and which open editors make the key bindings rest.
 */
#include "editor/ui/inspector/inspector_state.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

// Every field is given a value first, so that an empty one afterwards was cleared by the switch
// and not merely never set.
TEST(InspectorState, AModeSwitchDropsTargetsAndTheLyricTexts) {
    InspectorState state;
    state.lyric_note = score::NoteId{1};
    state.lyric_buffer = "la";
    state.inline_lyric_note = score::NoteId{2};
    state.inline_lyric_text = "li";
    state.phoneme_note = score::NoteId{3};
    state.phoneme_buffer = "l a";
    state.phoneme_boundary_notes = 2;
    state.reset_for_mode_switch();
    EXPECT_FALSE(state.lyric_note);
    EXPECT_FALSE(state.inline_lyric_note);
    EXPECT_FALSE(state.phoneme_note);
    EXPECT_TRUE(state.lyric_buffer.empty());
    EXPECT_TRUE(state.inline_lyric_text.empty());
    // The phoneme text and the count for the render log outlast the note they were set with.
    EXPECT_EQ(state.phoneme_buffer, "l a");
    EXPECT_EQ(state.phoneme_boundary_notes, 2u);
}

TEST(InspectorState, TheInlineAndPhonemeEditorsBlockKeyBindings) {
    struct Case {
        bool lyric, inline_lyric, phoneme, blocked;
    };
    // The second row matters most: the inspector's own lyric box alone must not block. The next
    // two show that either other editor is enough by itself.
    const Case cases[] = {{false, false, false, false},
                          {true, false, false, false},
                          {false, true, false, true},
                          {false, false, true, true},
                          {true, true, true, true}};
    for (const Case& c : cases) {
        InspectorState state;
        if (c.lyric) {
            state.lyric_note = score::NoteId{1};
        }
        if (c.inline_lyric) {
            state.inline_lyric_note = score::NoteId{2};
        }
        if (c.phoneme) {
            state.phoneme_note = score::NoteId{3};
        }
        EXPECT_EQ(state.blocks_key_bindings(), c.blocked) << c.lyric << c.inline_lyric << c.phoneme;
    }
}

} // namespace
} // namespace editor::ui
