// Drags on the piano roll through the application's frame: Move, Resize,
// Create and box selection, each ending as at most one undo step.
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/tests/roll_host_fixture.h"

#include <gtest/gtest.h>

namespace editor::ui::test {
namespace {

using RollGestures = RollHost;

TEST_F(RollGestures, DraggingANoteUpTwoRowsIsOneUndoStep) {
    const score::NoteId id = add(480, 960, 60);
    drag(at(720, 60), at(720, 62));
    EXPECT_EQ(note(id).midi, 62);
    EXPECT_EQ(note(id).start_tick, 480u);
    EXPECT_EQ(app.selection, std::set<score::NoteId>{id});
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_FALSE(app.undo.has_pending());
    EXPECT_FALSE(app.gesture_active);
    EXPECT_FALSE(app.gesture_document);
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_FALSE(app.roll.drag);
    app.do_undo();
    EXPECT_EQ(note(id).midi, 60);
}

TEST_F(RollGestures, VerticalMovesRoundRowsHalfAwayFromZeroAndStopAt36And96) {
    struct Case {
        int midi;
        float rows; // downwards
        int expected;
    };
    for (const Case c : {Case{60, 2.4f, 58}, Case{60, 2.5f, 57}, Case{60, -2.4f, 62}, Case{38, 4.0f, 36},
                         Case{94, -5.0f, 96}}) {
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        app.selection.clear();
        const score::NoteId id = add(480, 960, static_cast<std::uint8_t>(c.midi));
        show_row(c.midi);
        const Point from = at(720, c.midi);
        drag(from, Point{from.x + 1, from.y + c.rows * kRowHeight});
        EXPECT_EQ(note(id).midi, c.expected) << c.midi << " moved " << c.rows << " rows";
    }
}

TEST_F(RollGestures, SnappingPutsTheEarliestMovedNoteOnTheGrid) {
    // Eighth grid at 480 ppq: 240 ticks. Zoom 0.35 at 120 bpm: 0.35 px/tick.
    ASSERT_EQ(app.settings.quantize, score::Quantize::Eighth);
    ASSERT_TRUE(app.settings.snap_notes);
    struct Case {
        double by_ticks;
        std::uint32_t expected_start;
    };
    for (const Case c : {Case{300, 480}, Case{-150, 0}, Case{-90, 0}}) {
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        app.selection.clear();
        const score::NoteId id = add(100, 340, 60);
        const score::NoteId later = add(1000, 1200, 62);
        app.selection = {id, later};
        frame();
        const Point from = at(220, 60);
        drag(from, Point{from.x + 40, from.y}, Point{at(220 + c.by_ticks, 60).x, from.y});
        EXPECT_EQ(note(id).start_tick, c.expected_start) << c.by_ticks;
        EXPECT_EQ(note(id).end_tick, c.expected_start + 240) << "the length stays";
        EXPECT_EQ(note(later).start_tick, 1000 + (c.expected_start - 100)) << "moved rigidly";
    }
}

TEST_F(RollGestures, ShiftLocksTheMoveToTheLargerDelta) {
    app.settings.snap_notes = false;
    const score::NoteId id = add(480, 960, 60);
    frame();
    hold(false, true);
    // 40 pixels right (about 114 ticks) and 2 rows up: the ticks win.
    const Point from = at(720, 60);
    drag(from, Point{from.x + 40, from.y - 36});
    let_go();
    EXPECT_EQ(note(id).midi, 60);
    EXPECT_GT(note(id).start_tick, 480u);
}

TEST_F(RollGestures, ResizeStopsOneTickShortOfTheOtherEdge) {
    app.settings.snap_notes = false;
    const score::NoteId id = add(960, 1920, 60);
    frame();
    // The right edge dragged far left of the start; the left edge far right
    // of the end.
    drag(at(1915, 60), at(200, 60));
    EXPECT_EQ(note(id).start_tick, 960u);
    EXPECT_EQ(note(id).end_tick, 961u);
    app.edit_document().find_note(id)->end_tick = 1920;
    app.roll.note_order_dirty = true;
    frame();
    drag(at(965, 60), at(3000, 60));
    EXPECT_EQ(note(id).start_tick, 1919u);
    EXPECT_EQ(note(id).end_tick, 1920u);
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
}

TEST_F(RollGestures, ANoteThirtyPixelsWideIsResizedFromTheNearerEdge) {
    app.settings.snap_notes = false;
    // 30 pixels at zoom 0.35: about 86 ticks.
    const score::NoteId id = add(960, 1046, 60);
    frame();
    const float x0 = at(960, 60).x;
    const float x1 = at(1046, 60).x;
    ASSERT_NEAR(x1 - x0, 30, 0.5);
    // Pressed left of the middle: the left edge follows the pointer.
    drag(Point{x0 + 10, at(0, 60).y}, Point{x0 - 60, at(0, 60).y});
    EXPECT_LT(note(id).start_tick, 960u);
    EXPECT_EQ(note(id).end_tick, 1046u);
}

TEST_F(RollGestures, PencilDragsCreateNotesOfAtLeastOneGridStep) {
    app.tool = EditTool::Pencil;
    // Right to left: from the pointer's tick to the press tick.
    drag(at(1920, 64), at(960, 64));
    ASSERT_EQ(app.document->notes.size(), 1u);
    EXPECT_EQ(app.document->notes[0].start_tick, 960u);
    EXPECT_EQ(app.document->notes[0].end_tick, 1920u);
    EXPECT_EQ(app.document->notes[0].midi, 64);
    EXPECT_EQ(app.selection, std::set<score::NoteId>{app.document->notes[0].id});
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    // Shorter than a step, snapping off: one step (240 ticks) long.
    app.settings.snap_notes = false;
    const Point from = at(2200, 70);
    drag(from, Point{from.x + 30, from.y}, Point{from.x + 10, from.y});
    ASSERT_EQ(app.document->notes.size(), 2u);
    const score::Note& short_note = app.document->notes[1];
    EXPECT_EQ(short_note.end_tick - short_note.start_tick, 240u);
    // A click without movement creates nothing.
    click(at(1500, 72));
    EXPECT_EQ(app.document->notes.size(), 2u);
}

TEST_F(RollGestures, BoxesUnderThreePixelsAreClicksThatSeek) {
    const score::NoteId id = add(480, 960, 60);
    frame();
    struct Case {
        float dx;
        float dy;
        bool box;
    };
    // Each drag starts on empty canvas right of the note's handles, leaves
    // the drag threshold and comes back to (dx, dy) from the press.
    for (const Case c : {Case{2, 2, false}, Case{-2, -2, false}, Case{-3, 0, true}, Case{0, 3, true}}) {
        app.selection = {id};
        app.playhead_tick = 0;
        const Point from = at(1100, 60);
        drag(from, Point{from.x + 30, from.y + 30}, Point{from.x + c.dx, from.y + c.dy});
        if (c.box) {
            EXPECT_TRUE(app.selection.empty()) << "a real box that meets no note replaces the selection";
            EXPECT_EQ(app.playhead_tick, 0.0);
        } else {
            EXPECT_EQ(app.selection, std::set<score::NoteId>{id}) << c.dx << " x " << c.dy;
            EXPECT_NEAR(app.playhead_tick, 1100.0, 0.01) << "no grid line or note edge within 10 pixels";
        }
        EXPECT_TRUE(app.undo.undo_entries().empty()) << "a box changes no note";
        EXPECT_TRUE(app.dirty()) << "a box is a gesture";
    }
}

TEST_F(RollGestures, ABoxReplacesTheSelectionAndWithShiftAddsToIt) {
    const score::NoteId a = add(0, 480, 60);
    const score::NoteId b = add(960, 1440, 64);
    const score::NoteId c = add(1920, 2400, 67);
    app.selection = {c};
    frame();
    drag(at(200, 66, 0), at(1200, 59, 0));
    EXPECT_EQ(app.selection, (std::set<score::NoteId>{a, b}));
    hold(false, true);
    drag(at(2000, 68, 0), at(2100, 66, 0));
    let_go();
    EXPECT_EQ(app.selection, (std::set<score::NoteId>{a, b, c}));
}

TEST_F(RollGestures, AClickThatChangesNothingLeavesNoSnapshot) {
    const score::NoteId id = add(480, 960, 60);
    frame();
    click(at(720, 60));
    EXPECT_EQ(app.selection, std::set<score::NoteId>{id});
    EXPECT_FALSE(app.gesture_document);
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.dirty());
    // A Move drag that comes back to where it began: no undo step, but the
    // gesture marks the document changed.
    test::AppFlags::roll_sync(app) = false;
    const Point from = at(720, 60);
    drag(from, Point{from.x + 30, from.y}, from);
    EXPECT_EQ(note(id).start_tick, 480u);
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.undo.has_pending());
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.roll_sync());
}

} // namespace
} // namespace editor::ui::test
