/*
 * Exercises the undo history through small named documents and then the comparison that decides
 * whether a gesture is recorded. The history tests compare shared handles, so an equality there
 * means the very same document object and not an equal copy. Several of them push and then undo
 * first, because that is how the redo list gets an entry whose survival or removal can be checked.
 * The comparison test changes one field at a time on a copy of a two-note document and states
 * whether that field counts.
 */
#include "editor/ui/editor/undo/undo_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

using score::ScoreDocument;

// The name tells versions apart in the checks; it plays no part in differs_for_undo, so two of
// these documents do not differ for a gesture by name alone.
DocumentSnapshot version(std::string name) {
    auto doc = std::make_shared<ScoreDocument>();
    doc->name = std::move(name);
    return doc;
}

// Note 0 carries a lyric and two boundary offsets so that the comparison cases have a lyric to
// remove and an offset at index 1 to change.
ScoreDocument two_note_document() {
    ScoreDocument doc;
    doc.add_note_on_channel(0, 480, 60, score::MidiChannel(0));
    doc.add_note_on_channel(480, 960, 62, score::MidiChannel(0));
    doc.notes[0].lyric = "la";
    doc.notes[0].timing_boundary_offsets = {4, -2};
    return doc;
}

TEST(UndoStack, PushKeepsTheNewest64AndDropsTheOldest) {
    UndoStack stack;
    std::vector<DocumentSnapshot> pushed;
    // v0 to v64 make 65 pushes. The last one takes the list to 65 entries and drops v0, so v1 is
    // then at the front and v64 at the back.
    for (int i = 0; i < 65; ++i) {
        pushed.push_back(version("v" + std::to_string(i)));
        stack.push(pushed.back());
    }
    ASSERT_EQ(stack.undo_entries().size(), 64u);
    EXPECT_EQ(stack.undo_entries().front(), pushed[1]);
    EXPECT_EQ(stack.undo_entries().back(), pushed[64]);
    // The test's own vector holds the one handle left, so a count of 1 shows that the stack kept
    // none.
    EXPECT_EQ(pushed[0].use_count(), 1) << "the dropped entry is released";
}

TEST(UndoStack, PushAfterUndoEmptiesRedoAndEndsTheGesture) {
    UndoStack stack;
    stack.push(version("a"));
    auto current = version("b");
    ASSERT_TRUE(stack.undo(current));
    ASSERT_EQ(stack.redo_entries().size(), 1u);
    // With "b" on the redo list and a gesture open, the next push has both to clear.
    stack.begin_pending(version("gesture"));
    stack.push(version("c"));
    EXPECT_TRUE(stack.redo_entries().empty());
    EXPECT_FALSE(stack.has_pending());
    EXPECT_FALSE(stack.redo(version("d")));
}

TEST(UndoStack, UndoThenRedoGivesBackTheSameHandles) {
    UndoStack stack;
    const auto before = version("before");
    const auto after = version("after");
    stack.push(before);
    // The undo takes out `before` and puts `after` on the redo list; the redo takes out `after`
    // and puts `before` back, so the lists end as they began.
    auto back = stack.undo(after);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, before);
    auto forward = stack.redo(*back);
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, after);
    ASSERT_EQ(stack.undo_entries().size(), 1u);
    EXPECT_EQ(stack.undo_entries().back(), before);
    EXPECT_TRUE(stack.redo_entries().empty());
}

TEST(UndoStack, EmptyListsChangeNothing) {
    UndoStack stack;
    const auto current = version("x");
    EXPECT_FALSE(stack.undo(current));
    EXPECT_FALSE(stack.redo(current));
    EXPECT_TRUE(stack.undo_entries().empty());
    EXPECT_TRUE(stack.redo_entries().empty());
    // The calls take the handle by value, so a count of 1 shows that neither list kept a copy when
    // there was nothing to undo or redo.
    EXPECT_EQ(current.use_count(), 1);
}

TEST(UndoStack, RedoAppendsWithoutTheLimitAndLeavesPendingAlone) {
    UndoStack stack;
    for (int i = 0; i < 64; ++i) {
        stack.push(version("u" + std::to_string(i)));
    }
    // The undo takes out u63 and stores "now" for redo, giving 63 + 1. The redo then puts u63
    // back, making 64 with u0 still in front.
    auto current = version("now");
    // 63 undo entries and one redo entry; the redo fills the undo list to 64.
    auto back = stack.undo(current);
    ASSERT_TRUE(back);
    EXPECT_EQ(stack.undo_entries().size() + stack.redo_entries().size(), 64u);
    stack.begin_pending(version("gesture"));
    auto forward = stack.redo(*back);
    ASSERT_TRUE(forward);
    EXPECT_EQ(stack.undo_entries().size(), 64u);
    EXPECT_EQ(stack.undo_entries().front()->name, "u0") << "redo drops nothing";
    EXPECT_TRUE(stack.has_pending()) << "redo leaves a gesture alone";
}

TEST(UndoStack, ClearEmptiesEverything) {
    UndoStack stack;
    stack.push(version("a"));
    // Gives the redo list an entry, so that together with the gesture below there is something for
    // clear to remove.
    ASSERT_TRUE(stack.undo(version("b")));
    stack.begin_pending(version("c"));
    stack.clear();
    EXPECT_TRUE(stack.undo_entries().empty());
    EXPECT_TRUE(stack.redo_entries().empty());
    EXPECT_FALSE(stack.has_pending());
}

TEST(UndoStack, CommitPendingKeepsOnlyGesturesThatChangedSomething) {
    const ScoreDocument start = two_note_document();
    {
        // The push and undo leave no undo entry and one redo entry, so a recorded gesture would
        // show in both lists: one gains an entry, the other is emptied.
        UndoStack stack;
        stack.push(version("older"));
        ASSERT_TRUE(stack.undo(version("newer")));
        stack.begin_pending(std::make_shared<ScoreDocument>(start));
        // A new cast name is outside the comparison, so the commit drops the snapshot and leaves
        // both lists as they were.
        ScoreDocument same = start;
        same.casts[0].name = "renamed"; // not compared
        stack.commit_pending(same);
        EXPECT_FALSE(stack.has_pending());
        EXPECT_TRUE(stack.undo_entries().empty());
        EXPECT_EQ(stack.redo_entries().size(), 1u) << "a no-op gesture keeps redo";
    }
    {
        UndoStack stack;
        stack.push(version("older"));
        ASSERT_TRUE(stack.undo(version("newer")));
        const auto snapshot = std::make_shared<ScoreDocument>(start);
        stack.begin_pending(snapshot);
        // The first snapshot has to win, since it holds the state before the gesture began; the
        // handle check on the last entry below confirms it.
        stack.begin_pending(version("ignored: one is already pending"));
        ScoreDocument moved = start;
        // Moves note 1 from tick 480 to 490, which is enough to make the commit record the
        // gesture.
        moved.notes[1].start_tick += 10;
        stack.commit_pending(moved);
        ASSERT_EQ(stack.undo_entries().size(), 1u);
        EXPECT_EQ(stack.undo_entries().back(), snapshot);
        EXPECT_TRUE(stack.redo_entries().empty());
    }
    {
        UndoStack stack;
        stack.commit_pending(start); // nothing pending: nothing happens
        EXPECT_TRUE(stack.undo_entries().empty());
    }
}

TEST(UndoStack, CommitPendingDropsTheOldestPast64) {
    UndoStack stack;
    for (int i = 0; i < 64; ++i) {
        stack.push(version("u" + std::to_string(i)));
    }
    // The snapshot has no notes and the committed document has two, so they differ and the
    // snapshot becomes entry 65, pushing out u0. The last entry having no notes shows that the
    // version before the gesture was stored, not the current one.
    stack.begin_pending(std::make_shared<ScoreDocument>());
    stack.commit_pending(two_note_document());
    ASSERT_EQ(stack.undo_entries().size(), 64u);
    EXPECT_EQ(stack.undo_entries().front()->name, "u1");
    EXPECT_TRUE(stack.undo_entries().back()->notes.empty());
}

TEST(UndoComparison, ComparedAndIgnoredFields) {
    struct Case {
        const char* what;
        std::function<void(ScoreDocument&)> change;
        bool differs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each change edits one field of the two-note document. Some index tempo_map[0] and casts[0],
    // so a new document must come with at least one tempo point and one cast.
    const std::vector<Case> cases = {
        {"note count", [](ScoreDocument& d) { d.notes.pop_back(); }, true},
        {"tempo", [](ScoreDocument& d) { d.tempo_bpm = 121; }, true},
        {"NaN tempo", [nan](ScoreDocument& d) { d.tempo_bpm = nan; }, true},
        {"tempo map length",
         [](ScoreDocument& d) {
             d.tempo_map.push_back({960, 90});
         },
         true},
        {"tempo point tick", [](ScoreDocument& d) { d.tempo_map[0].tick = 1; }, true},
        {"tempo point bpm", [](ScoreDocument& d) { d.tempo_map[0].bpm = 100; }, true},
        {"active voice", [](ScoreDocument& d) { d.active_channel = score::MidiChannel(3); }, true},
        {"id", [](ScoreDocument& d) { d.notes[1].id.value = 99; }, true},
        {"start", [](ScoreDocument& d) { d.notes[1].start_tick = 500; }, true},
        {"end", [](ScoreDocument& d) { d.notes[1].end_tick = 900; }, true},
        {"pitch", [](ScoreDocument& d) { d.notes[1].midi = 63; }, true},
        {"channel", [](ScoreDocument& d) { d.notes[1].channel = score::MidiChannel(2); }, true},
        {"lyric", [](ScoreDocument& d) { d.notes[0].lyric.reset(); }, true},
        {"phoneme override", [](ScoreDocument& d) { d.notes[0].phoneme_override = "l a"; }, true},
        {"slur", [](ScoreDocument& d) { d.notes[0].slur = score::SlurEdge::Start; }, true},
        {"nudge", [](ScoreDocument& d) { d.notes[0].timing_nudge_ticks = 3; }, true},
        {"offset value", [](ScoreDocument& d) { d.notes[0].timing_boundary_offsets[1] = 5; }, true},
        {"offset count", [](ScoreDocument& d) { d.notes[0].timing_boundary_offsets.push_back(7); }, true},
        {"name", [](ScoreDocument& d) { d.name = "other"; }, false},
        {"ppq", [](ScoreDocument& d) { d.ppq = 960; }, false},
        {"meter", [](ScoreDocument& d) { d.time_beats = 3; }, false},
        {"next id", [](ScoreDocument& d) { d.next_id = 1000; }, false},
        {"cast", [](ScoreDocument& d) { d.casts[0].gain = 0.5f; }, false},
        {"meta", [](ScoreDocument& d) { d.meta.comments = "x"; }, false},
        {"breath", [](ScoreDocument& d) { d.notes[0].breath = true; }, false},
        {"accent", [](ScoreDocument& d) { d.notes[0].accent = true; }, false},
        {"staccato", [](ScoreDocument& d) { d.notes[0].staccato = true; }, false},
        {"dynamic", [](ScoreDocument& d) { d.notes[0].dynamic = "ff"; }, false},
        {"expression",
         [](ScoreDocument& d) {
             d.notes[0].pitch_expression.points.push_back({0.5f, 20.0f});
         },
         false},
    };
    const ScoreDocument base = two_note_document();
    EXPECT_FALSE(differs_for_undo(base, base));
    for (const Case& c : cases) {
        ScoreDocument changed = base;
        c.change(changed);
        // Both directions are tried because the lists may differ in length: a comparison that
        // walked only the first argument's entries could miss an extra one in the second.
        EXPECT_EQ(differs_for_undo(base, changed), c.differs) << c.what;
        EXPECT_EQ(differs_for_undo(changed, base), c.differs) << c.what;
    }
    // Passing one object as both arguments also rules out a shortcut that calls a document equal
    // to itself by address.
    ScoreDocument nan_tempo = base;
    nan_tempo.tempo_bpm = nan;
    EXPECT_TRUE(differs_for_undo(nan_tempo, nan_tempo)) << "NaN equals nothing, itself included";
}

} // namespace
} // namespace editor::ui
