/*
 * Checks the tempo map functions first and then the ScoreDocument edits that rest on them. A tempo
 * holds from its point to the next one, and a stretch of ticks lasts ticks / ppq * 60 / bpm
 * seconds. The edits that preserve wall-clock time turn note ticks into seconds with the old map
 * and back into ticks with the new one, then round to whole ticks. The expected ticks below can be
 * worked out by hand that way.
 */
#include "editor/score/score_document.h"
#include "editor/score/tempo_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace editor::score;

namespace {

using Map = std::vector<TempoPoint>;

// NaN is unequal even to itself, so a map that holds one never compares equal to its normalised
// form. The table below relies on that for its is_normalized check.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Sets just the id and the ticks; pitch and channel keep their defaults, as the tempo edits are
// judged here by tick fields.
Note timed_note(std::uint64_t id, std::uint32_t start, std::uint32_t end) {
    Note note;
    note.id = NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    return note;
}

} // namespace

TEST(TempoMap, NormalisationTable) {
    struct Case {
        Map input;
        Map expected;
    };
    // A normalised map is sorted, has one point per tick, holds finite bpm values above 0 and
    // starts at tick 0. Unusable points are dropped, and a missing start is filled with 120 bpm:
    // {480, 90} gets {0, 120} put in front of it instead of being moved to 0.
    const std::vector<Case> cases = {
        {{}, {{0, 120.0}}},
        {{{480, 90.0}}, {{0, 120.0}, {480, 90.0}}},
        {{{0, 100.0}, {0, 140.0}}, {{0, 140.0}}},
        {{{0, -5.0}}, {{0, 120.0}}},
        {{{0, kNaN}}, {{0, 120.0}}},
        {{{0, kInf}, {10, 0.0}}, {{0, 120.0}}},
        {{{960, 60.0}, {0, 100.0}}, {{0, 100.0}, {960, 60.0}}},
        // A subnormal bpm is positive and kept.
        {{{0, 5e-324}}, {{0, 5e-324}}},
        // Stable: of two points at one tick after sorting, the later wins.
        {{{480, 70.0}, {0, 100.0}, {480, 80.0}}, {{0, 100.0}, {480, 80.0}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(normalize_tempo_map(cases[i].input), cases[i].expected) << "case " << i;
        // The check agrees with normalising: a map is normalised exactly when
        // normalising leaves it as it is.
        EXPECT_EQ(is_normalized_tempo_map(cases[i].input), cases[i].input == cases[i].expected)
            << "case " << i;
        EXPECT_TRUE(is_normalized_tempo_map(cases[i].expected)) << "case " << i;
    }
    EXPECT_EQ(default_tempo_map(), (Map{{0, 120.0}}));
}

TEST(TempoMap, ConversionsOverANormalisedMapNeedNoNormalising) {
    const Map map = {{0, 120.0}, {960, 60.0}, {2000, 97.5}};
    // Takes ticks before the start, on the points, between them and past the last one. The results
    // must match exactly, not just closely. NaN can stand in this list because it converts to 0,
    // which compares equal.
    for (const double tick : {-1.0, 0.0, 1.0, 480.0, 960.0, 1500.0, 2000.0, 9999.5, kNaN}) {
        EXPECT_EQ(tick_to_seconds_normalized(480, map, tick), tick_to_seconds(480, map, tick)) << tick;
    }
    for (const double seconds : {-1.0, 0.0, 0.25, 1.0, 1.75, 3.0, 60.0, kInf}) {
        EXPECT_EQ(seconds_to_tick_normalized(480, map, seconds), seconds_to_tick(480, map, seconds))
            << seconds;
    }
    EXPECT_EQ(tick_to_seconds_normalized(0, map, 480.0), 0.0);
    // The normalised variant does not repair its input: an empty map gives 0 here, while
    // seconds_to_tick would read it as 120 bpm and give 960.
    EXPECT_EQ(seconds_to_tick_normalized(480, {}, 1.0), 0.0);
}

TEST(TempoMap, ConversionsOverTwoTempos) {
    // At 480 ppq, 120 bpm runs 960 ticks a second and 60 bpm runs 480. Tick 1440 is therefore 1.0
    // s + 480 / 480 = 2.0 s, and 1.5 s is 960 + 0.5 * 480 = tick 1200.
    const Map map = {{0, 120.0}, {960, 60.0}};
    EXPECT_DOUBLE_EQ(tick_to_seconds(480, map, 960.0), 1.0);
    EXPECT_DOUBLE_EQ(tick_to_seconds(480, map, 1440.0), 2.0);
    EXPECT_DOUBLE_EQ(tick_to_seconds(480, map, 480.0), 0.5);
    EXPECT_DOUBLE_EQ(seconds_to_tick(480, map, 1.5), 1200.0);
    EXPECT_DOUBLE_EQ(seconds_to_tick(480, map, 0.25), 240.0);
    EXPECT_DOUBLE_EQ(seconds_to_tick(480, map, 1.0), 960.0);
    // Fractional ticks in, fractional ticks out.
    EXPECT_DOUBLE_EQ(tick_to_seconds(480, map, 0.5), 0.5 / 960.0);
    // 2.0 s is tick 1440, and a further 1/960 s at 480 ticks a second is half a tick.
    EXPECT_DOUBLE_EQ(seconds_to_tick(480, map, 2.0 + 1.0 / 960.0), 1440.5);
    // An unnormalised map converts as its normalised form.
    const Map shuffled = {{960, 60.0}, {0, kNaN}};
    EXPECT_DOUBLE_EQ(tick_to_seconds(480, shuffled, 1440.0), 2.0);
    EXPECT_DOUBLE_EQ(seconds_to_tick(480, shuffled, 1.5), 1200.0);
}

TEST(TempoMap, UnusableInputsConvertToZero) {
    const Map map = default_tempo_map();
    // Infinity gives 0 as well, so a caller gets a finite position and no infinite one to pass on.
    for (double tick : {0.0, -10.0, kNaN, kInf, -kInf}) {
        EXPECT_EQ(tick_to_seconds(480, map, tick), 0.0) << tick;
    }
    EXPECT_EQ(tick_to_seconds(0, map, 960.0), 0.0);
    for (double seconds : {0.0, -1.0, kInf, kNaN}) {
        EXPECT_EQ(seconds_to_tick(480, map, seconds), 0.0) << seconds;
    }
    EXPECT_EQ(seconds_to_tick(0, map, 1.0), 0.0);
}

TEST(TempoMap, UpsertAndRemove) {
    const Map map = {{0, 120.0}, {960, 60.0}};
    // An unusable bpm does not refuse the point: it takes the tempo in force at that tick, here
    // the 120 bpm that began at tick 0.
    EXPECT_EQ(upsert_tempo_point(map, 480, 0.0), (Map{{0, 120.0}, {480, 120.0}, {960, 60.0}}));
    EXPECT_EQ(upsert_tempo_point(map, 480, kNaN), (Map{{0, 120.0}, {480, 120.0}, {960, 60.0}}));
    // A point already at the tick is replaced, so the map keeps one point per tick.
    EXPECT_EQ(upsert_tempo_point(map, 960, 75.0), (Map{{0, 120.0}, {960, 75.0}}));
    EXPECT_EQ(upsert_tempo_point(map, 0, 90.0), (Map{{0, 90.0}, {960, 60.0}}));

    // The point at tick 0 cannot be removed, since a map needs a tempo from its start.
    EXPECT_EQ(remove_tempo_point(map, 0), map);
    // The result is normalised even when there is nothing to remove, so the missing start is
    // filled in.
    EXPECT_EQ(remove_tempo_point(Map{{960, 60.0}}, 0), (Map{{0, 120.0}, {960, 60.0}}));
    EXPECT_EQ(remove_tempo_point(map, 500), map);
    EXPECT_EQ(remove_tempo_point(map, 960), (Map{{0, 120.0}}));
    EXPECT_EQ(remove_tempo_point(Map{{480, 90.0}}, 480), default_tempo_map());
    // Both points at tick 480 go; the earlier one does not come back once the later is removed.
    EXPECT_EQ(remove_tempo_point(Map{{0, 100.0}, {480, 90.0}, {480, 80.0}}, 480), (Map{{0, 100.0}}));
}

TEST(TempoEdits, NormalizeAndReplaceKeepTempoBpmInStep) {
    ScoreDocument doc;
    doc.tempo_map.clear();
    // With an empty map the document's tempo_bpm supplies the point at tick 0.
    doc.tempo_bpm = 93.0;
    doc.normalize_tempo();
    EXPECT_EQ(doc.tempo_map, (Map{{0, 93.0}}));

    doc.tempo_map.clear();
    // An unusable tempo_bpm cannot seed the map. The default of 120 is used and written back, so
    // the field and the first point agree.
    doc.tempo_bpm = -1.0;
    doc.normalize_tempo();
    EXPECT_EQ(doc.tempo_map, (Map{{0, 120.0}}));
    EXPECT_EQ(doc.tempo_bpm, 120.0);

    doc.notes = {timed_note(1, 480, 960)};
    // The new map is sorted first, and tempo_bpm then follows the point at tick 0, not the first
    // one passed in. The note keeps its ticks, so its time in seconds changes.
    doc.replace_tempo_map({{960, 60.0}, {0, 150.0}});
    EXPECT_EQ(doc.tempo_map, (Map{{0, 150.0}, {960, 60.0}}));
    EXPECT_EQ(doc.tempo_bpm, 150.0);
    EXPECT_EQ(doc.notes[0].start_tick, 480u); // no note moves
}

TEST(TempoEdits, SettingATempoKeepsWallClockTimes) {
    ScoreDocument doc;
    doc.notes = {timed_note(1, 480, 960)};
    // Twice the tempo means twice as many ticks in the same time: 480 becomes 960, and 960 becomes
    // 1920.
    doc.set_tempo_point_preserving_wall(0, 240.0);
    EXPECT_EQ(doc.notes[0].start_tick, 960u);
    EXPECT_EQ(doc.notes[0].end_tick, 1920u);
    EXPECT_EQ(doc.tempo_map, (Map{{0, 240.0}}));
    EXPECT_EQ(doc.tempo_bpm, 240.0);

    // A later point: notes before it stay, notes after it keep their seconds.
    ScoreDocument two;
    two.notes = {timed_note(1, 0, 480), timed_note(2, 960, 1440)};
    two.set_tempo_point_preserving_wall(480, 60.0);
    EXPECT_EQ(two.notes[0].start_tick, 0u);
    // The end sits exactly on the new point. The tempo changes only what comes after it, so tick
    // 480 is still 0.5 s.
    EXPECT_EQ(two.notes[0].end_tick, 480u);
    // 960 was 1.0 s; at 60 bpm after tick 480 (0.5 s) that is 480 + 240.
    EXPECT_EQ(two.notes[1].start_tick, 720u);
    // 1440 was 1.5 s, 1.0 s after the new point; at 480 ticks a second that is 480 + 480.
    EXPECT_EQ(two.notes[1].end_tick, 960u);
}

TEST(TempoEdits, RemovingATempoPoint) {
    ScoreDocument doc;
    doc.tempo_map = {{0, 120.0}, {480, 60.0}};
    doc.notes = {timed_note(1, 720, 960)}; // 1.0 s .. 1.5 s
    ScoreDocument untouched = doc;

    doc.remove_tempo_point_preserving_wall(0);
    EXPECT_EQ(doc, untouched);
    doc.remove_tempo_point_preserving_wall(100); // no point there
    EXPECT_EQ(doc.notes, untouched.notes);

    // With 120 bpm throughout, 1.0 s and 1.5 s lie at 960 ticks a second, which gives 960 and
    // 1440.
    doc.remove_tempo_point_preserving_wall(480);
    EXPECT_EQ(doc.tempo_map, (Map{{0, 120.0}}));
    EXPECT_EQ(doc.notes[0].start_tick, 960u);
    EXPECT_EQ(doc.notes[0].end_tick, 1440u);
}

TEST(TempoEdits, ReplacingTheTimebaseScalesEveryTickField) {
    ScoreDocument doc;
    Note note = timed_note(1, 480, 960);
    note.timing_nudge_ticks = -30;
    note.timing_boundary_offsets = {0, 25, -5};
    doc.notes = {note};
    // Twice the ppq at the same tempo halves the length of a tick. The nudge and the boundary
    // offsets are tick counts too and must double with the positions, or they would shift the
    // sound half as far.
    doc.replace_timebase_preserving_wall(960, {{0, 120.0}});
    EXPECT_EQ(doc.ppq, 960u);
    EXPECT_EQ(doc.notes[0].start_tick, 960u);
    EXPECT_EQ(doc.notes[0].end_tick, 1920u);
    EXPECT_EQ(doc.notes[0].timing_nudge_ticks, -60);
    EXPECT_EQ(doc.notes[0].timing_boundary_offsets, (std::vector<std::int32_t>{0, 50, -10}));

    // A ppq argument of 0 is read as 1.
    ScoreDocument coarse;
    coarse.notes = {timed_note(1, 480, 960)};
    coarse.replace_timebase_preserving_wall(0, {{0, 120.0}});
    EXPECT_EQ(coarse.ppq, 1u);
    // At 1 ppq and 120 bpm a second has two ticks, so 0.5 s and 1.0 s become ticks 1 and 2.
    EXPECT_EQ(coarse.notes[0].start_tick, 1u);
    EXPECT_EQ(coarse.notes[0].end_tick, 2u);
}

TEST(TempoEdits, RemapKeepsNotesAtLeastOneTickAndSaturates) {
    // 480 -> 1 ppq squeezes a 10-tick note to nothing: it keeps one tick.
    std::vector<Note> notes = {timed_note(1, 480, 490)};
    ScoreDocument::remap_ticks_preserving_wall(notes, 480, default_tempo_map(), 1, default_tempo_map());
    EXPECT_EQ(notes[0].start_tick, 1u);
    EXPECT_EQ(notes[0].end_tick, 2u);

    // Far past the tick range: both ends clamp to the last tick, and the
    // note never ends before it starts.
    notes = {timed_note(1, 4000000000u, 4100000000u)};
    ScoreDocument::remap_ticks_preserving_wall(notes, 480, default_tempo_map(), 4800, default_tempo_map());
    // At the last tick there is no room for the one-tick minimum, so start and end are equal here.
    EXPECT_EQ(notes[0].start_tick, 4294967295u);
    EXPECT_EQ(notes[0].end_tick, 4294967295u);

    // Offsets clamp to the signed 32-bit range.
    Note big = timed_note(1, 0, 10);
    // Ten times this nudge is 20,000,000,000, beyond what the signed field holds.
    big.timing_nudge_ticks = 2000000000;
    notes = {big};
    ScoreDocument::remap_ticks_preserving_wall(notes, 480, default_tempo_map(), 4800, default_tempo_map());
    EXPECT_EQ(notes[0].timing_nudge_ticks, 2147483647);
}

TEST(TempoEdits, RemapRoundsTiesAwayFromZero) {
    // 480 -> 1 ppq at one tempo: every tick below falls exactly on a half.
    // Half to even, half up and truncation each get at least one wrong.
    struct Case {
        std::uint32_t start, end;
        std::int32_t nudge;
        std::vector<std::int32_t> boundaries;
        std::uint32_t new_start, new_end;
        std::int32_t new_nudge;
        std::vector<std::int32_t> new_boundaries;
    };
    // The values tell the roundings apart: half to even would turn 2.5 into 2, half up would turn
    // -0.5 into 0, and truncation would turn 1.5 into 1.
    const Case cases[] = {
        {240, 720, 0, {}, 1, 2, 0, {}},                     // 0.5 -> 1, 1.5 -> 2
        {1200, 1680, -240, {-720, 240}, 3, 4, -1, {-2, 1}}, // 2.5 -> 3; -0.5 -> -1; -1.5 -> -2; 0.5 -> 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Note note = timed_note(1, c.start, c.end);
        note.timing_nudge_ticks = c.nudge;
        note.timing_boundary_offsets = c.boundaries;
        std::vector<Note> notes = {note};
        ScoreDocument::remap_ticks_preserving_wall(notes, 480, default_tempo_map(), 1, default_tempo_map());
        EXPECT_EQ(notes[0].start_tick, c.new_start);
        EXPECT_EQ(notes[0].end_tick, c.new_end);
        EXPECT_EQ(notes[0].timing_nudge_ticks, c.new_nudge);
        EXPECT_EQ(notes[0].timing_boundary_offsets, c.new_boundaries);
    }
}

TEST(TempoEdits, AZeroPpqScoreKeepsItsNotes) {
    // With a ppq of 0 the conversions put every position at 0 s; the tempo
    // edits read it as 1 so that no note collapses to tick 0.
    ScoreDocument doc;
    doc.ppq = 0;
    doc.notes = {timed_note(1, 480, 960)};
    doc.set_tempo_point_preserving_wall(0, 240.0);
    // Only the calculation reads the ppq as 1; the stored value stays 0.
    EXPECT_EQ(doc.ppq, 0u);
    EXPECT_EQ(doc.notes[0].start_tick, 960u);
    EXPECT_EQ(doc.notes[0].end_tick, 1920u);

    // Going there and back loses nothing: with the point at 100, start 960 becomes 100 + 860 / 2 =
    // 530 and end 1920 becomes 1010. Both are whole ticks, so removing the point restores them
    // without a rounding error.
    doc.set_tempo_point_preserving_wall(100, 120.0);
    doc.remove_tempo_point_preserving_wall(100);
    EXPECT_EQ(doc.notes[0].start_tick, 960u);
    EXPECT_EQ(doc.notes[0].end_tick, 1920u);
}
