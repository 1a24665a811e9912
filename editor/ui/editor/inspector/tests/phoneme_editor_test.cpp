/*
 * Tests the phoneme editor at two levels: carry_out_phoneme_action called directly on a three-note
 * score, and the drawn editor worked through the inspector panel with scripted clicks, typing and
 * keys. At both levels the text being edited lives in InspectorState, where phoneme_note says
 * whose editor is open and phoneme_buffer holds the text; a note's phoneme_override changes only
 * when an action writes it. The panel tests read what the last frame drew, so a change made
 * directly to the document shows up only after another frame. Widget positions are cached, so
 * relayout() comes between steps that may move the widgets.
 */
#include "editor/ui/editor/inspector/phoneme_editor.h"
#include "editor/ui/editor/inspector/tests/inspector_fixture.h"
#include "editor/ui/editor/phoneme_palette/phoneme_palette.h"

#include "base/white_space.h"
#include "editor/score/long_lyrics.h"

namespace editor::ui::inspector_test {
namespace {

class PhonemeActions : public testing::Test {
protected:
    score::ScoreDocument document;
    InspectorState state;
    std::vector<score::NoteId> ids;
    void SetUp() override { ids = add_notes(document, 0, {"la", "la", "la"}); }
    // Works on a copy of the note, as the inspector does, and hands over all three ids as the
    // notes a phrase-wide apply covers. State is kept between calls, so one run continues where
    // the last one left off.
    bool run(PhonemeAction action, std::size_t note, const phoneme::DisplayPlan& plan = {}) {
        const score::Note copy = *document.find_note(ids[note]);
        InspectorDocument lent(document);
        return carry_out_phoneme_action(action, lent, copy, plan, ids, state);
    }
    std::optional<std::string> override_of(std::size_t i) {
        return document.find_note(ids[i])->phoneme_override;
    }
};

TEST_F(PhonemeActions, EditOpensWithTheOverrideOrTheShownPhones) {
    phoneme::DisplayPlan plan;
    // Note 0 has no override, so the buffer is built from these phones joined by commas: "k" and
    // "a" give "k,a". The result is false because opening touches only the state.
    plan.phones = {{"k", 1.0, false, false, phoneme::PhoneRole::Pre},
                   {"a", 1.0, false, false, phoneme::PhoneRole::Anchor}};
    EXPECT_FALSE(run(PhonemeAction::Edit, 0, plan));
    EXPECT_EQ(state.phoneme_note, ids[0]);
    EXPECT_EQ(state.phoneme_buffer, "k,a");
    // A blank override is still the override.
    document.find_note(ids[1])->phoneme_override = "  ";
    // The plan is passed again to show that it is not used here: the two blanks win over "k,a".
    // The editor also moves from note 0 to note 1 without being closed first.
    EXPECT_FALSE(run(PhonemeAction::Edit, 1, plan));
    EXPECT_EQ(state.phoneme_buffer, "  ");
    EXPECT_EQ(state.phoneme_note, ids[1]);
}

TEST_F(PhonemeActions, EditOpensWithNoMoreShownPhonesThanAnOverrideHolds) {
    // 400 shown phones of two bytes take 1199 bytes with their commas; the
    // buffer keeps the 341 whole phones that fit in 1024 bytes, and Apply
    // stores them.
    phoneme::DisplayPlan plan;
    plan.phones.assign(400, {"ng", 1.0, false, false, phoneme::PhoneRole::Anchor});
    EXPECT_FALSE(run(PhonemeAction::Edit, 0, plan));
    // 341 phones of two bytes and 340 commas make 1022 bytes; one more ",ng" would make 1025 and
    // pass the limit of 1024.
    EXPECT_EQ(state.phoneme_buffer.size(), 341u * 3 - 1);
    EXPECT_TRUE(state.phoneme_buffer.starts_with("ng,ng"));
    // Together with the size this shows that the cut falls between phones, leaving neither a half
    // phone nor a trailing comma.
    EXPECT_TRUE(state.phoneme_buffer.ends_with(",ng"));
    EXPECT_TRUE(run(PhonemeAction::Apply, 0));
    ASSERT_TRUE(override_of(0));
    EXPECT_LE(override_of(0)->size(), score::kMaxPhonemeOverrideBytes);
}

TEST_F(PhonemeActions, ApplyTrimsAndABlankBufferRemovesTheOverride) {
    state.phoneme_note = ids[0];
    state.phoneme_buffer = "  k, a ";
    EXPECT_TRUE(run(PhonemeAction::Apply, 0));
    // Only the outer blanks go; the one after the comma is part of the stored text.
    EXPECT_EQ(override_of(0), "k, a");
    EXPECT_FALSE(state.phoneme_note);
    // The Apply above closed the editor, so the test opens it again by hand.
    state.phoneme_note = ids[0];
    state.phoneme_buffer = "   ";
    EXPECT_TRUE(run(PhonemeAction::Apply, 0));
    EXPECT_FALSE(override_of(0));
    // An unparsable buffer is stored as typed (trimmed).
    state.phoneme_buffer = " qq ";
    // phoneme_note is not set again before this call: the override goes to the note handed in, not
    // to the one the state names.
    EXPECT_TRUE(run(PhonemeAction::Apply, 0));
    EXPECT_EQ(override_of(0), "qq");
}

TEST_F(PhonemeActions, ApplyPhraseCountsTheNotesWithTimingBoundaries) {
    // Offsets of either sign count: notes 0 and 2 have one and note 1 has none, so the phrase
    // reports 2 although all three notes get the override.
    document.find_note(ids[0])->set_boundary_offset(1, 12);
    document.find_note(ids[2])->set_boundary_offset(0, -3);
    state.phoneme_buffer = "r,a";
    state.phoneme_note = ids[0];
    EXPECT_TRUE(run(PhonemeAction::ApplyPhrase, 0));
    EXPECT_EQ(override_of(0), "r,a");
    EXPECT_EQ(override_of(1), "r,a");
    EXPECT_EQ(override_of(2), "r,a");
    EXPECT_EQ(state.phoneme_boundary_notes, 2u);
    EXPECT_FALSE(state.phoneme_note);

    score::ScoreDocument plain;
    const auto plain_ids = add_notes(plain, 0, {"la", "la"});
    // A fresh state, because the shared one already holds the count of 2 from the first phrase.
    InspectorState quiet;
    quiet.phoneme_buffer = "r,a";
    InspectorDocument lent(plain);
    EXPECT_TRUE(carry_out_phoneme_action(PhonemeAction::ApplyPhrase, lent, *plain.find_note(plain_ids[0]), {},
                                         plain_ids, quiet));
    EXPECT_FALSE(quiet.phoneme_boundary_notes);
}

TEST_F(PhonemeActions, ResetCancelAndAMissingNote) {
    document.find_note(ids[0])->phoneme_override = "k,a";
    state.phoneme_note = ids[0];
    state.phoneme_buffer = "typed";
    EXPECT_FALSE(run(PhonemeAction::Cancel, 0));
    EXPECT_FALSE(state.phoneme_note);
    // Cancel leaves the typed text behind, so a filled buffer does not mean that an editor is
    // open; only phoneme_note tells that.
    EXPECT_EQ(state.phoneme_buffer, "typed");
    EXPECT_EQ(override_of(0), "k,a");
    // ResetAuto ignores the leftover "typed" in the buffer and removes the stored override.
    EXPECT_TRUE(run(PhonemeAction::ResetAuto, 0));
    EXPECT_FALSE(override_of(0));
    // A note gone from the document: the editor still closes.
    const score::Note gone = *document.find_note(ids[1]);
    document.remove_notes({ids[1]});
    state.phoneme_note = gone.id;
    InspectorDocument lent(document);
    // The call reports true although there is no note left to write to.
    EXPECT_TRUE(carry_out_phoneme_action(PhonemeAction::Apply, lent, gone, {}, {}, state));
    EXPECT_FALSE(state.phoneme_note);
}

class PhonemeEditorPanel : public testing::Test {
protected:
    InspectorFixture f;
    score::NoteId id;
    void SetUp() override {
        id = add_notes(f.document, 0, {"ka"})[0];
        f.selection = {id};
    }
    // Ids are hashed along the nesting of the panel: window, then "phoneme_editor", then the
    // widget's label. If the editor's id scopes change, this chain must change with them or the
    // clicks find nothing.
    ImGuiID editor_seed() { return label_id(f.panel_seed(), "phoneme_editor"); }
    // The chain goes on through the palette, the group title and the chip's index. The title is
    // hashed with its length because a string_view need not end in a zero byte.
    ImGuiID chip(std::size_t group, std::size_t index) {
        const std::string_view title = kPaletteGroups[group].title;
        const ImGuiID palette = label_id(editor_seed(), "phoneme_palette");
        const ImGuiID group_seed = ImHashStr(title.data(), title.size(), palette);
        return label_id(int_id(group_seed, static_cast<int>(index)), "##chip");
    }
};

TEST_F(PhonemeEditorPanel, WithoutPreviewOrOverrideItShowsNone) {
    f.frame();
    EXPECT_NE(f.transcript.find("Phonemes"), std::string::npos) << f.transcript;
    EXPECT_NE(f.transcript.find("breath\nNone"), std::string::npos) << f.transcript;
    EXPECT_EQ(f.transcript.find("Automatic"), std::string::npos) << f.transcript;
    EXPECT_EQ(f.transcript.find("Override"), std::string::npos) << f.transcript;
    // A stored override that does not parse: the badge and the warning.
    f.document.find_note(id)->phoneme_override = "qq";
    f.frame();
    EXPECT_NE(f.transcript.find("Override"), std::string::npos) << f.transcript;
    EXPECT_NE(f.transcript.find("unsupported phones"), std::string::npos) << f.transcript;
}

TEST_F(PhonemeEditorPanel, PaletteClicksBuildTheOverrideAndApplyStoresIt) {
    f.frame();
    ASSERT_TRUE(f.click(label_id(editor_seed(), "Edit phonemes")));
    EXPECT_EQ(f.state.phoneme_note, id);
    // With neither shown phones nor an override to start from, the buffer opens empty.
    EXPECT_EQ(f.state.phoneme_buffer, "");
    f.relayout();
    ASSERT_TRUE(f.click(chip(1, 0))); // k
    f.relayout();
    ASSERT_TRUE(f.click(chip(0, 0))); // a
    EXPECT_EQ(f.state.phoneme_buffer, "k,a");
    // any_change gathers over all frames so far, including those of the pointer sweeps, so no chip
    // click has reached the document.
    EXPECT_FALSE(f.any_change);
    f.relayout();
    ASSERT_TRUE(f.click(label_id(editor_seed(), "Apply")));
    EXPECT_EQ(f.document.find_note(id)->phoneme_override, "k,a");
    EXPECT_FALSE(f.state.phoneme_note);
    EXPECT_TRUE(f.any_change);
    f.frame();
    EXPECT_NE(f.transcript.find("Override"), std::string::npos) << f.transcript;
}

// The typed override holds no more than an override may (1024 bytes): typing
// stops there, the palette adds nothing, and the editor says why.
TEST_F(PhonemeEditorPanel, TheOverrideStopsAtItsBoundAndSaysWhy) {
    const std::string full_note = "The phonemes are at their limit of 1024 bytes";
    f.state.phoneme_note = id;
    // 3 bytes and 997 blanks make 1000, which leaves room for 24 more.
    f.state.phoneme_buffer = "k a" + std::string(997, ' '); // 1000 bytes, two chips
    f.frame();
    EXPECT_EQ(f.transcript.find(full_note), std::string::npos) << "room is left";

    // The click gives the field the keyboard; without it the typed text would go nowhere.
    ASSERT_TRUE(f.click(label_id(editor_seed(), "##phoneme_input")));
    f.type(std::string(40, 'i'));
    EXPECT_EQ(f.state.phoneme_buffer.size(), score::kMaxPhonemeOverrideBytes);
    f.frame();
    EXPECT_NE(f.transcript.find(full_note), std::string::npos) << f.transcript;

    const std::string full = f.state.phoneme_buffer;
    f.relayout();
    ASSERT_TRUE(f.click(chip(0, 0))); // a
    // With no byte left, even a chip of one letter is refused and the buffer stays as it was.
    EXPECT_EQ(f.state.phoneme_buffer, full);
    f.relayout();
    ASSERT_TRUE(f.click(label_id(editor_seed(), "Apply")));
    // 24 of the 40 letters went in; Apply stores the phones trimmed.
    const std::optional<std::string>& stored = f.document.find_note(id)->phoneme_override;
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, base::trim_white_space(full));
    // Counting the letters keeps the check independent of where the click put the caret.
    EXPECT_EQ(std::count(stored->begin(), stored->end(), 'i'), 24);
}

TEST_F(PhonemeEditorPanel, EscapeClosesTheEditorWithoutFocus) {
    f.state.phoneme_note = id;
    f.state.phoneme_buffer = "k,a";
    f.frame();
    // No widget holds the keyboard, so the Escape below has to be handled by the editor itself and
    // not by its text field.
    ASSERT_EQ(ImGui::GetActiveID(), 0u);
    f.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(f.state.phoneme_note);
    EXPECT_EQ(f.state.phoneme_buffer, "k,a");
    EXPECT_FALSE(f.any_change);
}

} // namespace
} // namespace editor::ui::inspector_test
