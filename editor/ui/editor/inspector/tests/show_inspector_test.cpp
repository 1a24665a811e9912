/*
 * Drives the whole inspector panel through simulated frames and checks what it shows and what it
 * writes. A test fills the fixture's document, rows, mode and selection, runs a frame, clicks or
 * types, then reads the transcript and the document. The lyric tests also follow the edit buffer
 * and the keyboard focus held in the fixture's state. any_change stays set across frames until a
 * test clears it, so it is reset before the step being judged, whereas out describes the latest
 * frame.
 */
#include "editor/ui/editor/inspector/tests/inspector_fixture.h"

namespace editor::ui::inspector_test {
namespace {

// A language package control (every mode) and a post-pitch package with
// one pitch control.
std::vector<PluginAttributeRow> panel_rows() {
    // The language row has no stages, which is why it shows in each of the modes tested here. The
    // group names differ from the package names, so the expected texts show that the group label
    // is what gets drawn.
    PluginAttributeRow language;
    language.package_id = "lang.test";
    language.package_name = "Test language";
    language.control.key = "tempoHint";
    language.control.label = "Tempo hint";
    language.control.control_type = plugin_protocol::PluginControlType::Boolean;
    language.control.group = "Language options";
    PluginAttributeRow layer;
    layer.package_id = "fx.wobble";
    layer.package_name = "Wobble";
    layer.post_pitch = true;
    layer.package_flag = true;
    layer.control.key = "depth";
    layer.control.label = "Depth";
    layer.control.stages = {"post_pitch"};
    layer.control.group = "Wobble FX";
    return {language, layer};
}

TEST(ShowInspector, BlocksFollowTheSelectionAndTheMode) {
    // Unknown stands for a selected id that the document does not have, such as a note that has
    // since been removed.
    enum class Picked { None, One, Several, Unknown };
    struct Case {
        Picked picked;
        EditorMode mode;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    // The first note starts at tick 0 and ends at 480, so the header gives its length as 480t.
    const std::string one_header = "#1 - MIDI 60 - 0-480 (480t)";
    // The texts in "shown" must appear in that order, while those in "absent" may not appear
    // anywhere. An unknown selection gives the same blocks as no selection.
    const std::vector<Case> cases = {
        {Picked::None,
         EditorMode::Plan,
         {"Inspector", "Voice 1 · Plan", "Language options"},
         {"Profile", "Wobble FX", "Lyric", "Selected notes", "No note selected"}},
        {Picked::None,
         EditorMode::Pitch,
         {"Inspector", "Voice 1 · Pitch", "Profile", "Wobble FX", "Language options"},
         {"Lyric", "Pitch expression", "No note selected"}},
        {Picked::One,
         EditorMode::Plan,
         {"Inspector", "Voice 1 · Plan", one_header, "Channel", "Ch 1", "Lyric", "Phonemes", "Articulation",
          "Breath", "Slur", "Dynamic", "Language options"},
         {"Pitch expression", "Profile", "Wobble FX", "Selected notes"}},
        {Picked::One,
         EditorMode::Timing,
         {"Voice 1 · Timing", one_header, "Channel", "Lyric", "Phonemes", "Articulation", "Language options"},
         {"Pitch expression", "Profile"}},
        {Picked::One,
         EditorMode::Pitch,
         {"Voice 1 · Pitch", one_header, "Channel", "Pitch expression", "Curve (cents)", "Vibrato", "Profile",
          "Wobble FX", "Language options"},
         {"Lyric", "Phonemes", "Articulation"}},
        {Picked::Several,
         EditorMode::Plan,
         {"Selected notes: 2", "Slur", "Clear slurs", "Breath", "Accent", "Language options"},
         {"#1 -", "Lyric", "Profile", "Staccato"}},
        {Picked::Several,
         EditorMode::Pitch,
         {"Selected notes: 2", "Slur", "Clear slurs", "Breath", "Accent", "Profile", "Wobble FX",
          "Language options"},
         {"#1 -", "Pitch expression"}},
        {Picked::Unknown,
         EditorMode::Plan,
         {"Inspector", "Voice 1 · Plan", "Language options"},
         {"MIDI", "Lyric", "Selected notes", "No note selected"}},
        {Picked::Unknown,
         EditorMode::Pitch,
         {"Voice 1 · Pitch", "Profile", "Wobble FX", "Language options"},
         {"Pitch expression", "Lyric"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "selection " << static_cast<int>(c.picked) << " mode " << static_cast<int>(c.mode));
        InspectorFixture f;
        // Both notes exist in each case, so the selection and the mode are the only things that
        // differ.
        const auto ids = add_notes(f.document, 0, {"la", "li"});
        f.rows = panel_rows();
        f.mode = c.mode;
        if (c.picked == Picked::One) {
            f.selection = {ids[0]};
        } else if (c.picked == Picked::Several) {
            f.selection = {ids[0], ids[1]};
        } else if (c.picked == Picked::Unknown) {
            // The two added notes do not have this id, so the panel must cope with a lookup that
            // finds nothing.
            f.selection = {score::NoteId{99}};
        }
        f.frame();
        std::string missing;
        EXPECT_TRUE(appears_in_order(f.transcript, c.shown, missing)) << "missing " << missing << " in\n"
                                                                      << f.transcript;
        for (const std::string& marker : c.absent) {
            EXPECT_EQ(f.transcript.find(marker), std::string::npos) << marker << " in\n" << f.transcript;
        }
    }
}

TEST(ShowInspector, NoSelectionLineClosesAnEmptyPanel) {
    InspectorFixture f;
    for (const EditorMode mode : {EditorMode::Plan, EditorMode::Pitch}) {
        // A new document is needed per mode because the end of the previous round left a layer in
        // the old one.
        f.document = score::ScoreDocument{};
        f.mode = mode;
        f.frame();
        std::string missing;
        // The Profile block is drawn in Pitch even for an empty voice and does not keep the
        // closing line away.
        const std::vector<std::string> expected =
            mode == EditorMode::Pitch
                ? std::vector<std::string>{"Inspector", "Voice 1 · Pitch", "Profile", "No note selected"}
                : std::vector<std::string>{"Inspector", "Voice 1 · Plan", "No note selected"};
        EXPECT_TRUE(appears_in_order(f.transcript, expected, missing)) << missing << "\n" << f.transcript;
        EXPECT_FALSE(f.out.changed);
        // A voice with a layer keeps the line away.
        f.document.cast_mut(score::MidiChannel(0)).ensure_plugin_layer("fx.gone", true);
        f.frame();
        EXPECT_EQ(f.transcript.find("No note selected"), std::string::npos) << f.transcript;
    }
}

// Shared setup for typing into the lyric box. Each test fills ids with the notes of the first
// channel and selects one of them before calling focus_box, since the box is drawn for a single
// selected note.
class InspectorLyric : public testing::Test {
protected:
    InspectorFixture f;
    std::vector<score::NoteId> ids;

    // Gives the box of a note the keyboard. The first frame lays the box out so that the click can
    // find it, and clearing any_change at the end leaves just the later typing to be judged. The
    // function returns void because the ASSERT macros need that.
    void focus_box(score::NoteId id) {
        f.frame();
        ASSERT_TRUE(f.click(lyric_box_of(f, id)));
        ASSERT_EQ(ImGui::GetActiveID(), lyric_box_of(f, id));
        f.any_change = false;
    }
    // Looks the note up afresh on each call, so it reads the document's current text and not the
    // edit buffer. The note must still exist.
    std::optional<std::string> lyric(std::size_t i) { return f.document.find_note(ids[i])->lyric; }
};

TEST_F(InspectorLyric, ThreeWordsGoToThreeNotesOnEnter) {
    ids = add_notes(f.document, 0, {"", "", ""});
    add_notes(f.document, 1, {"other"});
    f.selection = {ids[0]};
    focus_box(ids[0]);
    // Enter splits the text at spaces and hands the words to the selected note and those after it
    // in the channel. The box then keeps just its own note's word, "do".
    f.type("do re mi");
    f.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(lyric(0), "do");
    EXPECT_EQ(lyric(1), "re");
    EXPECT_EQ(lyric(2), "mi");
    EXPECT_TRUE(f.any_change);
    EXPECT_EQ(f.state.lyric_buffer, "do");
    EXPECT_NE(ImGui::GetActiveID(), lyric_box_of(f, ids[0]));
}

TEST_F(InspectorLyric, TheSameWordWithSpacesChangesNothing) {
    ids = add_notes(f.document, 0, {"la"});
    f.selection = {ids[0]};
    focus_box(ids[0]);
    f.retype("  la  ");
    // The buffer holds the raw text while editing. Spaces are trimmed on Enter, and the result
    // "la" equals the stored lyric, so no change is reported.
    EXPECT_EQ(f.state.lyric_buffer, "  la  ");
    f.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(f.any_change);
    EXPECT_EQ(lyric(0), "la");
    EXPECT_EQ(f.state.lyric_buffer, "la");
}

TEST_F(InspectorLyric, TabOnAnEmptiedBoxClearsAndMovesToTheNextNote) {
    ids = add_notes(f.document, 0, {"la", "li", "lo"});
    f.selection = {ids[0]};
    focus_box(ids[0]);
    f.retype("");
    f.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(f.state.lyric_buffer, "");
    f.key(SDL_SCANCODE_TAB);
    // An emptied box removes the lyric altogether and does not store an empty string.
    EXPECT_FALSE(lyric(0).has_value());
    EXPECT_TRUE(f.any_change);
    // Tab applies the text and moves the selection on. The buffer is already loaded with the next
    // note's "li" in the same step, before the keyboard focus follows.
    EXPECT_EQ(f.selection, std::set<score::NoteId>{ids[1]});
    EXPECT_EQ(f.state.lyric_note, ids[1]);
    EXPECT_EQ(f.state.lyric_buffer, "li");
    // The next note's box takes the keyboard (the toolkit moves it a frame
    // after the request): typing goes on there.
    f.frame();
    EXPECT_EQ(ImGui::GetActiveID(), lyric_box_of(f, ids[1]));
    f.retype("lu");
    f.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(lyric(1), "lu");
    EXPECT_EQ(lyric(2), "lo");
}

TEST_F(InspectorLyric, TabOnTheLastNoteOfTheChannelStaysThere) {
    ids = add_notes(f.document, 0, {"la", "li"});
    // This note is on another channel, so Tab must not go on to it from the last note of the first
    // one.
    add_notes(f.document, 1, {"x"}, 960);
    f.selection = {ids[1]};
    focus_box(ids[1]);
    f.key(SDL_SCANCODE_TAB);
    EXPECT_EQ(f.selection, std::set<score::NoteId>{ids[1]});
    EXPECT_FALSE(f.any_change);
    EXPECT_EQ(lyric(1), "li");
}

TEST_F(InspectorLyric, EscapeRestoresTheLyric) {
    ids = add_notes(f.document, 0, {"la"});
    f.selection = {ids[0]};
    focus_box(ids[0]);
    f.type("xyz");
    // The typed text may join the old lyric at the cursor, so the test looks for it within the
    // buffer and does not compare the whole.
    EXPECT_NE(f.state.lyric_buffer.find("xyz"), std::string::npos) << f.state.lyric_buffer;
    f.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(f.state.lyric_buffer, "la");
    EXPECT_EQ(lyric(0), "la");
    EXPECT_FALSE(f.any_change);
    EXPECT_NE(ImGui::GetActiveID(), lyric_box_of(f, ids[0]));
}

TEST_F(InspectorLyric, InlineEditingShowsTheRollsTextInstead) {
    ids = add_notes(f.document, 0, {"la"});
    f.selection = {ids[0]};
    // While the roll edits this note's lyric, the panel shows that text read-only. With the text
    // still empty, it shows "..." in its place.
    f.state.inline_lyric_note = ids[0];
    f.frame();
    EXPECT_NE(f.transcript.find("...\n"), std::string::npos) << f.transcript;
    EXPECT_NE(f.transcript.find("Press Enter to apply"), std::string::npos) << f.transcript;
    f.state.inline_lyric_text = "lá";
    f.frame();
    EXPECT_NE(f.transcript.find("lá"), std::string::npos) << f.transcript;
    // No box: the buffer is not taken over.
    EXPECT_FALSE(f.state.lyric_note);
    EXPECT_FALSE(f.out.changed);
}

// Moves a note of ticks 0 to 480 onto a channel that already has a note starting at 0. If that one
// ends at 240, the moved note is trimmed to 240-480. If it ends at 960, no part is free, so the
// note keeps its channel and its ticks and a warning is drawn.
TEST(InspectorChannel, MovesIntoTheFreePartOfTheTargetChannelOrWarns) {
    struct Case {
        std::uint32_t blocker_end; // a note on channel 2 from tick 0
        bool moved;
        std::uint32_t start, end;
    };
    for (const Case c : {Case{240, true, 240, 480}, Case{960, false, 0, 480}}) {
        InspectorFixture f;
        const auto ids = add_notes(f.document, 0, {"la"});
        // MidiChannel counts from 0, so value 1 is the channel shown as "Ch 2".
        ASSERT_TRUE(f.document.add_note_on_channel(0, c.blocker_end, 50, score::MidiChannel(1)));
        f.selection = {ids[0]};
        f.frame();
        ASSERT_TRUE(f.click(f.in_panel("##note_ch")));
        const ImGuiID entry = InspectorFixture::in_window("##Combo_00", "Ch 2");
        ASSERT_TRUE(f.find(entry));
        // Reset right before the choice, so that the count covers warnings drawn because of it and
        // not earlier drawing.
        f.warning_vertices = 0;
        ASSERT_TRUE(f.click(entry));
        const score::Note& note = *f.document.find_note(ids[0]);
        EXPECT_EQ(note.channel.value, c.moved ? 1 : 0);
        EXPECT_EQ(note.start_tick, c.start);
        EXPECT_EQ(note.end_tick, c.end);
        EXPECT_EQ(f.any_change, c.moved);
        // "inspector-no-free-slot" in the warning colour, in that frame only.
        EXPECT_EQ(f.warning_vertices > 0, !c.moved);
        // The warning must not outlast its frame, so the count is cleared again and one more frame
        // has to leave it at 0.
        f.warning_vertices = 0;
        f.frame();
        EXPECT_EQ(f.warning_vertices, 0);
        EXPECT_EQ(f.transcript.find("No free space"), std::string::npos);
        EXPECT_NE(f.transcript.find(c.moved ? "Ch 2" : "Ch 1"), std::string::npos) << f.transcript;
    }
}

TEST(InspectorArticulation, InheritClearsTheDynamicAndTheSameChoiceChangesNothing) {
    InspectorFixture f;
    const auto ids = add_notes(f.document, 0, {"la"});
    f.document.find_note(ids[0])->dynamic = "ff";
    f.selection = {ids[0]};
    f.frame();
    EXPECT_NE(f.transcript.find("ff"), std::string::npos);
    ASSERT_TRUE(f.click(f.in_panel("##dyn")));
    // Choosing the value the note already has must not count as an edit, or it would report a
    // change with nothing changed.
    ASSERT_TRUE(f.click(InspectorFixture::in_window("##Combo_00", "ff")));
    EXPECT_EQ(f.document.find_note(ids[0])->dynamic, "ff");
    EXPECT_FALSE(f.any_change);
    f.relayout();
    ASSERT_TRUE(f.click(f.in_panel("##dyn")));
    // ImGui displays the part before "##" but hashes the whole label, so the id needs the full
    // string. Choosing it removes the note's own dynamic.
    ASSERT_TRUE(f.click(InspectorFixture::in_window("##Combo_00", "Inherit##inherit")));
    EXPECT_FALSE(f.document.find_note(ids[0])->dynamic.has_value());
    EXPECT_TRUE(f.any_change);
}

TEST(InspectorSeveralNotes, SlurAlwaysCountsAndBreathMarksEveryNote) {
    InspectorFixture f;
    const auto first = add_notes(f.document, 0, {"la", "li"});
    const auto other = add_notes(f.document, 1, {"lo"});
    // One note from each of two channels: a slur needs at least two notes of the same channel,
    // while breath marks work on single notes.
    f.selection = {first[0], other[0]};
    f.frame();
    const score::ScoreDocument before = f.document;
    ASSERT_TRUE(f.click(f.in_panel("Slur")));
    EXPECT_EQ(f.document, before); // two channels: nothing to slur
    // The button reports a change whenever it is pressed, even though the document compares equal
    // to the copy taken before.
    EXPECT_TRUE(f.any_change);
    f.any_change = false;
    ASSERT_TRUE(f.click(f.in_panel("Breath")));
    EXPECT_TRUE(f.any_change);
    EXPECT_TRUE(f.document.find_note(first[0])->breath);
    EXPECT_TRUE(f.document.find_note(other[0])->breath);
    // The second note of the first channel was not selected, so it must stay unmarked.
    EXPECT_FALSE(f.document.find_note(first[1])->breath);
    // One channel: the first gets Start, the last Stop.
    f.selection = {first[0], first[1]};
    f.relayout();
    f.frame();
    ASSERT_TRUE(f.click(f.in_panel("Slur")));
    EXPECT_EQ(f.document.find_note(first[0])->slur, score::SlurEdge::Start);
    EXPECT_EQ(f.document.find_note(first[1])->slur, score::SlurEdge::Stop);
    f.relayout();
    ASSERT_TRUE(f.click(f.in_panel("Clear slurs")));
    // Both ends go together, which leaves no Start without its Stop.
    EXPECT_FALSE(f.document.find_note(first[0])->slur.has_value());
    EXPECT_FALSE(f.document.find_note(first[1])->slur.has_value());
}

} // namespace
} // namespace editor::ui::inspector_test
