// Clicks on the piano roll through the application's frame: the selection
// changes before the tool acts, the tool actions are one undo step each,
// double-clicks open the lyric or phoneme editor, and the ruler seeks.
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/tests/roll_host_fixture.h"

#include <gtest/gtest.h>

namespace editor::ui::test {
namespace {

using RollClicks = RollHost;

// A plain click on a narrows the selection from both notes to a, so a is erased. A Ctrl click
// takes a out of the selection, which leaves b to be erased although the pointer is on a.
TEST_F(RollClicks, TheEraserDeletesWhatTheClickLeavesSelected) {
    struct Case {
        bool ctrl;
        bool a_left; // after a click on a, with a and b selected before
        bool b_left;
    };
    for (const Case c : {Case{false, false, true}, Case{true, true, false}}) {
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        // Each case starts from an empty undo list, since the check below expects exactly one
        // entry.
        app.undo.clear();
        const score::NoteId a = add(0, 480, 60);
        const score::NoteId b = add(960, 1440, 62);
        app.selection = {a, b};
        app.tool = EditTool::Eraser;
        frame();
        if (c.ctrl) {
            hold(true, false);
        }
        click(at(240, 60));
        if (c.ctrl) {
            let_go();
        }
        EXPECT_EQ(app.document->find_note(a) != nullptr, c.a_left) << "ctrl " << c.ctrl;
        EXPECT_EQ(app.document->find_note(b) != nullptr, c.b_left) << "ctrl " << c.ctrl;
        EXPECT_TRUE(app.selection.empty());
        EXPECT_EQ(app.undo.undo_entries().size(), 1u);
        EXPECT_TRUE(app.dirty());
        // A single undo brings the erased note back, so the deletion was recorded as a whole.
        app.do_undo();
        EXPECT_EQ(app.document->notes.size(), 2u);
    }
}

// The click selects first and the tool then counts: one selected note is split, two are joined.
TEST_F(RollClicks, SplitJoinSplitsAtTheSnappedTickOrJoinsExactlyTwo) {
    app.tool = EditTool::SplitJoin;
    const score::NoteId id = add(0, 1920, 60);
    frame();
    click(at(1000, 60));
    ASSERT_EQ(app.document->notes.size(), 2u);
    // An Eighth step is 240 ticks at 480 ppq, so 1000 / 240 = 4.17 snaps to the fourth line, at
    // 960. The left half keeps the id.
    EXPECT_EQ(note(id).end_tick, 960u);
    const score::NoteId second = app.document->notes[1].id;
    EXPECT_EQ(note(second).start_tick, 960u);
    // The new half stays unselected; the Shift click below relies on this to arrive at exactly two
    // notes.
    EXPECT_EQ(app.selection, std::set<score::NoteId>{id});
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    // Shift-clicking the second half with the first selected makes two: they
    // are joined into the smaller id.
    hold(false, true);
    click(at(1400, 60));
    let_go();
    ASSERT_EQ(app.document->notes.size(), 1u);
    EXPECT_EQ(note(id).start_tick, 0u);
    EXPECT_EQ(note(id).end_tick, 1920u);
    EXPECT_TRUE(app.selection.empty());
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
}

TEST_F(RollClicks, SlurNeedsTwoSelectedNotes) {
    app.tool = EditTool::Slur;
    const score::NoteId a = add(0, 480, 60);
    const score::NoteId b = add(480, 960, 62);
    frame();
    // This click leaves one note selected, which is too few for a slur. The Shift click on b adds
    // the second, and both notes are then marked in one undo step.
    click(at(240, 60));
    EXPECT_FALSE(note(a).slur);
    EXPECT_TRUE(app.undo.undo_entries().empty()) << "a plain click only selects";
    hold(false, true);
    click(at(720, 62));
    let_go();
    EXPECT_TRUE(note(a).slur);
    EXPECT_TRUE(note(b).slur);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
}

TEST_F(RollClicks, EmptyCanvasClicksClearTheSelectionUnlessShiftIsHeld) {
    const score::NoteId id = add(0, 480, 60);
    app.selection = {id};
    frame();
    hold(false, true);
    click(at(2000, 66));
    let_go();
    EXPECT_EQ(app.selection, std::set<score::NoteId>{id});
    click(at(2000, 66));
    EXPECT_TRUE(app.selection.empty());
    // The nearest grid line, 1920, is 80 ticks away, more than the 28.6 ticks that 10 pixels cover
    // at zoom 0.35, so the playhead stays where the click fell.
    EXPECT_NEAR(app.playhead_tick, 2000.0, 0.01) << "a plain click on empty canvas seeks";
}

TEST_F(RollClicks, DoubleClicksOpenTheLyricEditorOrAskForThePhonemeEditor) {
    const score::NoteId plain = add(0, 960, 60);
    const score::NoteId overridden = add(1920, 2880, 60);
    app.edit_document().find_note(plain)->lyric = "la";
    app.edit_document().find_note(overridden)->phoneme_override = "k,a";
    // The shown phones of the plain note.
    for (const char* label : {"l", "a"}) {
        // A phone belongs to a note through its reference, "n" followed by the note id. The index
        // counts 0, 1 because the list starts empty, and the count is the note's total of two.
        phoneme::PhoneEvent event;
        event.label = label;
        event.note_ref = "n" + std::to_string(plain.value);
        event.source_index = app.shown_phone_events.size();
        event.source_count = 2;
        app.shown_phone_events.push_back(event);
    }
    test::AppFlags::voice_sync(app) = false;
    frame();

    // The default point lies 9 pixels below the top of the row, on the note's body, and so opens
    // the lyric editor.
    double_click(at(480, 60));
    EXPECT_EQ(app.inspector.inline_lyric_note, plain);
    EXPECT_EQ(app.inspector.inline_lyric_text, "la");
    EXPECT_GT(app.roll.lyric_grace_frames, 0);
    EXPECT_FALSE(app.inspector.phoneme_note);

    // On the phone band, 10 pixels above the note: the phoneme editor, and
    // the inline editor closes.
    double_click(at(480, 60, -10));
    EXPECT_EQ(app.inspector.phoneme_note, plain);
    // Without an override the buffer starts from the shown phones, joined with commas.
    EXPECT_EQ(app.inspector.phoneme_buffer, "l,a");
    EXPECT_FALSE(app.inspector.inline_lyric_note);
    EXPECT_EQ(app.selection, std::set<score::NoteId>{plain});

    double_click(at(2400, 60, -10));
    // No phones were listed for this note, so its text can only come from the override.
    EXPECT_EQ(app.inspector.phoneme_note, overridden);
    EXPECT_EQ(app.inspector.phoneme_buffer, "k,a") << "the override, unchanged";
}

TEST_F(RollClicks, RulerClicksSeekDockedAndClamped) {
    add(0, 480, 60);
    frame();
    // Halfway up the ruler, which sits directly above the grid. The grid's position is known once
    // a frame has been laid out.
    const float ruler_y = app.roll.grid_area.top - kRulerHeight / 2;
    // 1916 ticks: the Eighth grid line at 1920 lies within 10 pixels.
    click(Point{at(1916, 60).x, ruler_y});
    EXPECT_DOUBLE_EQ(app.playhead_tick, 1920.0);
    EXPECT_TRUE(app.selection.empty());
    // Beyond the last note: 16 x ppq.
    app.roll.scroll_x = 8000 * app.roll.zoom;
    // With 8000 ticks scrolled away, tick 9000 is 350 pixels right of the grid's left edge and can
    // be clicked. The point is computed after this frame, from the scroll position the roll then
    // holds.
    frame();
    click(Point{at(9000, 60).x, ruler_y});
    // The click at 9000 is cut back to 7680, the lower limit of the seek range's end for a score
    // whose last note ends at 480.
    EXPECT_DOUBLE_EQ(app.playhead_tick, 16.0 * 480);
    app.seek_playhead(-50);
    EXPECT_DOUBLE_EQ(app.playhead_tick, 0.0);
}

TEST_F(RollClicks, DockingPrefersTheNearerNoteEdgeToTheGridLine) {
    // Zoom 0.35, GridAndNotes, 10 pixels: 28.6 ticks of reach.
    ASSERT_EQ(app.settings.seek_dock, settings::SeekDockMode::GridAndNotes);
    ASSERT_FLOAT_EQ(app.settings.seek_dock_px, 10.0f);
    const score::ScoreDocument empty;
    const float left = 56;
    // Turns a tick into the pixel for an unscrolled view at 120 beats per minute, the scale on
    // which one tick is 0.35 pixels.
    const auto x_of = [&](double tick) { return static_cast<float>(left + tick * 0.35); };
    EXPECT_NEAR(seek_tick_at(empty, score::Quantize::Eighth, settings::SeekDockMode::GridAndNotes, x_of(478),
                             left, 0, 0.35f, 10),
                480.0, 1e-9);
    score::ScoreDocument with_note;
    with_note.add_note_on_channel(200, 452, 60, score::MidiChannel(0));
    struct Case {
        settings::SeekDockMode dock;
        double raw;
        double expected;
    };
    for (const Case c :
         {Case{settings::SeekDockMode::GridAndNotes, 470, 480}, Case{settings::SeekDockMode::Notes, 470, 452},
          Case{settings::SeekDockMode::Grid, 470, 480}, Case{settings::SeekDockMode::Free, 470, 470},
          Case{settings::SeekDockMode::GridAndNotes, 455, 452},
          Case{settings::SeekDockMode::GridAndNotes, 360, 360}}) {
        // The pixel is a float, so a tick that does not dock comes back with a small rounding
        // error; hence the wider tolerance than for the empty score.
        EXPECT_NEAR(seek_tick_at(with_note, score::Quantize::Eighth, c.dock, x_of(c.raw), left, 0, 0.35f, 10),
                    c.expected, 1e-3)
            << static_cast<int>(c.dock) << " at " << c.raw;
    }
    // A tempo that is not a positive number docks as at 120 beats per minute.
    score::ScoreDocument odd_tempo;
    odd_tempo.tempo_map = {score::TempoPoint{0, 0.0}};
    // The pixel still comes from the 120 beats per minute scale, so reaching 480 from 478 shows
    // that a tempo of 0 was read on that same scale.
    EXPECT_NEAR(seek_tick_at(odd_tempo, score::Quantize::Eighth, settings::SeekDockMode::Grid, x_of(478),
                             left, 0, 0.35f, 10),
                480.0, 1e-3);
}

} // namespace
} // namespace editor::ui::test
