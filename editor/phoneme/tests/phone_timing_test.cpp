// Per-note phone plans, overrides, timing edits and the drag clamp.
//
// Most cases use ppq 1000 at 600 bpm: one tick is 0.1 ms, 1,000 units of
// 100 ns, so tick offsets map to round event times.
#include "editor/phoneme/phone_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace editor::phoneme {
namespace {

using score::Note;
using score::ScoreDocument;

// The tempo is set both in tempo_bpm and in the map entry at tick 0, and the two must agree for
// the tick arithmetic in these tests to hold.
ScoreDocument fine_grid_score() {
    ScoreDocument score;
    score.ppq = 1000;
    score.tempo_bpm = 600.0;
    score.tempo_map = {{.tick = 0, .bpm = 600.0}};
    return score;
}

// All notes share the same ticks. The expected times follow from the event bounds plus the
// offsets, not from where the note lies.
Note note(std::uint64_t id, std::vector<std::int32_t> offsets = {}, std::int32_t nudge = 0) {
    Note n;
    n.id = score::NoteId{id};
    n.start_tick = 0;
    n.end_tick = 1000;
    n.timing_boundary_offsets = std::move(offsets);
    n.timing_nudge_ticks = nudge;
    return n;
}

// Planned and current bounds start out equal. Edits are computed from the source_ pair, so a test
// may apply new offsets to the same events without rebuilding them.
PhoneEvent event(std::string label, std::string note_ref, std::uint64_t index, PhoneRole role,
                 std::int64_t start, std::int64_t end, std::uint8_t owner = kOwnerNote) {
    PhoneEvent e;
    e.label = std::move(label);
    e.note_ref = std::move(note_ref);
    e.note_name = "C4";
    e.start = start;
    e.end = end;
    e.source_start = start;
    e.source_end = end;
    e.source_index = index;
    e.role = role;
    e.owner_kind = owner;
    return e;
}

struct Bounds {
    std::int64_t start;
    std::int64_t end;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Drops all but the current bounds, so a failed comparison shows times only.
std::vector<Bounds> bounds(const std::vector<PhoneEvent>& events) {
    std::vector<Bounds> out;
    for (const PhoneEvent& e : events) {
        out.push_back({e.start, e.end});
    }
    return out;
}

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the same
// namespace as Bounds.
void PrintTo(const Bounds& b, std::ostream* os) {
    *os << "[" << b.start << ", " << b.end << ")";
}

TEST(PhoneTiming, NoteReferences) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> id;
    };
    // One plus sign is accepted, a minus sign never. The largest 64-bit value parses, and one more
    // overflows to no id instead of wrapping.
    const Case cases[] = {
        {"n0", 0},
        {"n42", 42},
        {"n+7", 7},
        {"n18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"n18446744073709551616", std::nullopt},
        {"n", std::nullopt},
        {"n+", std::nullopt},
        {"n-", std::nullopt},
        {"n-3", std::nullopt},
        {"n3a", std::nullopt},
        {"n++3", std::nullopt},
        {"g4", std::nullopt},
        {"", std::nullopt},
        {"N4", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_note_ref(c.text), c.id) << c.text;
    }
}

TEST(PhoneTiming, To100nsRoundsHalfAwayAndSaturates) {
    EXPECT_EQ(to_100ns(1.5), 2);
    // Rounding half to even would give 2 here.
    EXPECT_EQ(to_100ns(2.5), 3);
    EXPECT_EQ(to_100ns(2.49), 2);
    EXPECT_EQ(to_100ns(-0.1), 0);
    EXPECT_EQ(to_100ns(std::nan("")), 0);
    // Infinity is treated like NaN and gives 0; only a finite value out of range, such as 1e300,
    // saturates.
    EXPECT_EQ(to_100ns(INFINITY), 0);
    EXPECT_EQ(to_100ns(1e300), std::numeric_limits<std::int64_t>::max());
}

TEST(PhoneTiming, OverrideParsing) {
    // A bar, a comma and a space all separate phones, and the run ", " yields no empty phone
    // between a and N.
    auto parsed = parse_phone_override("k|a, N");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0], (TimedPhonePlan{.phone = "k", .role = PhoneRole::Pre}));
    EXPECT_EQ((*parsed)[1], (TimedPhonePlan{.phone = "a", .role = PhoneRole::Anchor}));
    EXPECT_EQ((*parsed)[2], (TimedPhonePlan{.phone = "N", .role = PhoneRole::Tail}));

    // With no vowel there is no anchor for a consonant to precede, so both phones become tails
    // rather than Pre.
    parsed = parse_phone_override("s sh");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].role, PhoneRole::Tail);
    EXPECT_EQ((*parsed)[1].role, PhoneRole::Tail);

    // After the first vowel every vowel is an anchor and all else a tail; an
    // ideographic space separates too.
    parsed = parse_phone_override("s\u3000a k i");
    ASSERT_TRUE(parsed);
    std::vector<PhoneRole> roles;
    for (const auto& p : *parsed) {
        roles.push_back(p.role);
    }
    // s comes before the first vowel and is Pre; k comes after it and is a Tail, even though
    // another vowel follows.
    EXPECT_EQ(roles, (std::vector{PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail, PhoneRole::Anchor}));

    EXPECT_EQ(parse_phone_override(" | , ").error(), "empty phoneme override");
    EXPECT_EQ(parse_phone_override("").error(), "empty phoneme override");
    // A run of letters is not split into known phones: "ka" is looked up whole, although k and a
    // are both members.
    EXPECT_EQ(parse_phone_override("ka").error(), "unsupported phones: ka");
    // Rejected phones keep their input order and repeats, and the valid a is left out of the
    // message.
    EXPECT_EQ(parse_phone_override("x a A x").error(), "unsupported phones: x, A, x");
}

TEST(PhoneTiming, DisplayPlanPrefersAFilledOverride) {
    const std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 0, 10),
        event("a", "n1", 1, PhoneRole::Anchor, 10, 20),
        event("pau", "n1", 2, PhoneRole::Tail, 20, 30, kOwnerGap), // a gap, not the note's
        event("o", "n2", 0, PhoneRole::Anchor, 30, 40),
        event("o", "n10", 0, PhoneRole::Anchor, 40, 50),
    };
    Note n = note(1);
    // References are compared as whole ids, so the event of "n10" does not leak into note 1.
    EXPECT_EQ(display_phones_for_note(n, events),
              (DisplayPhones{.phones = {"k", "a"}, .from_override = false, .errors = {}}));
    EXPECT_EQ(display_phones_for_note(n, std::nullopt), DisplayPhones{});

    // An override of spaces counts as none and falls back to the engine's phones, without an
    // error.
    n.phoneme_override = "   ";
    EXPECT_EQ(display_phones_for_note(n, events).phones, (std::vector<std::string>{"k", "a"}));

    n.phoneme_override = "s|u";
    EXPECT_EQ(display_phones_for_note(n, events),
              (DisplayPhones{.phones = {"s", "u"}, .from_override = true, .errors = {}}));

    // A filled but invalid override does not fall back: the phones are empty, from_override stays
    // true and the error tells why.
    n.phoneme_override = "ka";
    EXPECT_EQ(display_plan_for_note(n, events),
              (DisplayPlan{.phones = {}, .from_override = true, .errors = {"unsupported phones: ka"}}));

    const auto plan = plan_from_engine_events(1, events);
    // The gap event with reference "n1" is filtered out here too, by its owner kind.
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1], (TimedPhonePlan{.phone = "a", .weight = 1.0, .role = PhoneRole::Anchor}));
}

TEST(PhoneTiming, NudgeMovesOnlyTheFirstSegment) {
    ScoreDocument score; // ppq 480 at 120 bpm: 30 ticks = 31.25 ms
    score.notes = {note(1, {}, 30)};
    std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 0, 1'000'000),
        event("a", "n1", 1, PhoneRole::Anchor, 1'000'000, 5'000'000),
    };
    // A beat lasts 5,000,000 units, so 30 / 480 of it is 312,500. Segment 1 gets no share of the
    // nudge and keeps its start.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{312'500, 1'000'000}, {1'000'000, 5'000'000}}));

    // A segment past the offset list is not moved.
    score.notes = {note(1, {10, 20})};
    events = {event("k", "n1", 0, PhoneRole::Pre, 0, 100'000),
              event("s", "n1", 1, PhoneRole::Tail, 100'000, 200'000),
              event("a", "n1", 2, PhoneRole::Anchor, 200'000, 300'000)};
    ScoreDocument fine = fine_grid_score();
    fine.notes = score.notes;
    // Offsets are per segment and do not add up: s moves by its own 20 ticks to 120'000, not by
    // 30. The end of k follows the new start of s.
    apply_timing_edits(fine, events);
    EXPECT_EQ(bounds(events),
              (std::vector<Bounds>{{10'000, 120'000}, {120'000, 200'000}, {200'000, 300'000}}));
}

TEST(PhoneTiming, EditsNeverGoBeforeZero) {
    ScoreDocument score = fine_grid_score();
    score.notes = {note(1, {-500})};
    std::vector<PhoneEvent> events{event("s", "n1", 0, PhoneRole::Tail, 100'000, 102'000)};
    // 100'000 - 500'000 would be negative, so the start stops at 0.
    apply_timing_edits(score, events);
    // Moved last phone: planned length 2,000 raised to the 5,000 margin.
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{0, 5'000}}));

    score.notes = {note(1, {10})};
    events = {event("s", "n1", 0, PhoneRole::Tail, 100'000, 102'000)};
    // The last phone has no successor to end at, so its end is the new start plus the larger of
    // planned length and margin: 110'000 + 5'000.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{110'000, 115'000}}));
}

TEST(PhoneTiming, SpacingMovesTheUneditedLaterPhone) {
    ScoreDocument score = fine_grid_score();
    score.notes = {note(1, {99})};
    std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 0, 100'000),
        event("s", "n1", 1, PhoneRole::Tail, 100'000, 200'000),
        event("a", "n1", 2, PhoneRole::Anchor, 200'000, 500'000),
    };
    // k moves to 99'000, only 1'000 before s. As s has no edit of its own it gives way to 99'000 +
    // 5'000, and k ends there.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events),
              (std::vector<Bounds>{{99'000, 104'000}, {104'000, 200'000}, {200'000, 500'000}}));
}

TEST(PhoneTiming, SpacingMovesTheEarlierPhoneBackForAnEditedOne) {
    ScoreDocument score = fine_grid_score();
    score.notes = {note(1, {0, -49})};
    std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 50'000, 100'000),
        event("s", "n1", 1, PhoneRole::Tail, 100'000, 200'000),
    };
    // s moves to 51'000, only 1'000 after k. The edited phone holds its place, so k goes back to
    // 51'000 - 5'000 = 46'000. As the last phone, s keeps its planned length of 100'000.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{46'000, 51'000}, {51'000, 151'000}}));

    // Near time 0 the earlier phone stops at 0 and the edited one gives way.
    score.notes = {note(1, {0, -97})};
    events = {event("k", "n1", 0, PhoneRole::Pre, 2'000, 100'000),
              event("s", "n1", 1, PhoneRole::Tail, 100'000, 200'000)};
    // s lands on 3'000, which would put k at -2'000. k stops at 0 and s is pushed on to 5'000 to
    // keep the margin.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{0, 5'000}, {5'000, 105'000}}));
}

TEST(PhoneTiming, UneditedNoteAnchorsStayPut) {
    ScoreDocument score = fine_grid_score();
    score.notes = {note(1, {150})};
    // The edit pushes the first phone past the anchor; the anchor keeps its
    // planned start and the edited phone is put just before it.
    std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 0, 100'000),
        event("a", "n1", 1, PhoneRole::Anchor, 100'000, 200'000),
    };
    // k would start at 150'000. Holding the anchor outranks the 5'000 margin, so k is left a
    // single unit long.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{99'999, 100'000}, {100'000, 200'000}}));
}

TEST(PhoneTiming, JoinEdgesRestoresOrJoins) {
    ScoreDocument score = fine_grid_score();
    std::vector<PhoneEvent> events{
        event("pau", "g1", 0, PhoneRole::Tail, 0, 80'000, kOwnerGap),
        event("k", "n1", 0, PhoneRole::Pre, 100'000, 200'000),
        event("a", "n1", 1, PhoneRole::Anchor, 200'000, 300'000),
    };
    for (PhoneEvent& e : events) {
        e.end = 1; // scrambled ends are restored for unmoved phones
    }
    // No start differs from its plan, so each end comes back from source_end, and the planned
    // silence from 80'000 to 100'000 is not closed.
    join_edges(events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{0, 80'000}, {100'000, 200'000}, {200'000, 300'000}}));

    // The consonant moves later: the pause keeps its earlier planned end.
    score.notes = {note(1, {20})};
    // k moves to 120'000. A pause ends at its planned end or at the next start, whichever is
    // earlier, so it does not stretch.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{0, 80'000}, {120'000, 200'000}, {200'000, 300'000}}));

    // The consonant moves into the pause: the pause ends where it starts.
    score.notes = {note(1, {-40})};
    // The offset counts from the planned 100'000, not from the 120'000 left by the previous call,
    // so k starts at 60'000.
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{0, 60'000}, {60'000, 200'000}, {200'000, 300'000}}));

    // An ordinary phone before a moved one is joined to it.
    events[0].label = "s";
    events[0].owner_kind = kOwnerNote;
    events[0].note_ref = "n9";
    // Note 9 is not in the score, so the phone before k has no edit of its own; only its end
    // changes, stretched from 80'000 to 120'000.
    score.notes = {note(1, {20})};
    apply_timing_edits(score, events);
    EXPECT_EQ(bounds(events), (std::vector<Bounds>{{0, 120'000}, {120'000, 200'000}, {200'000, 300'000}}));
}

TEST(PhoneTiming, ApplyingTwiceGivesTheSameResult) {
    ScoreDocument score = fine_grid_score();
    // The raw positions cross: k goes to (99 + 5) * 1'000 = 104'000 and s to 100'000 - 30'000 =
    // 70'000. Spacing has to settle that conflict the same way on both passes.
    score.notes = {note(1, {99, -30}, 5), note(2, {-200})};
    std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 0, 100'000),
        event("s", "n1", 1, PhoneRole::Tail, 100'000, 200'000),
        event("a", "n1", 2, PhoneRole::Anchor, 200'000, 500'000),
        event("br", "n2", 0, PhoneRole::Breath, 500'000, 520'000),
        event("o", "n2", 1, PhoneRole::Anchor, 520'000, 900'000),
    };
    apply_timing_edits(score, events);
    const auto once = events;
    apply_timing_edits(score, events);
    // Compares whole events, so a second pass may not change any compared field, not just the
    // bounds.
    EXPECT_EQ(events, once);
    for (std::size_t k = 1; k < events.size(); ++k) {
        // Equal starts would pass; only a phone starting before its predecessor fails.
        EXPECT_GE(events[k].start, events[k - 1].start) << k;
    }
}

TEST(PhoneTiming, ClampKeepsThePhoneBetweenItsNeighbours) {
    ScoreDocument score = fine_grid_score();
    score.notes = {note(1), note(2, {}, 7)};
    const std::vector<PhoneEvent> events{
        event("k", "n1", 0, PhoneRole::Pre, 0, 100'000),
        event("a", "n1", 1, PhoneRole::Anchor, 100'000, 200'000),
        event("o", "n2", 0, PhoneRole::Anchor, 200'000, 300'000),
    };
    // Segment 1 of note 1 lies at tick 100; its neighbours at 0 and 200 (the
    // latter nudged by 7), each kept 5 ticks away.
    EXPECT_EQ(clamp_timing_offset(score, events, 1, 1, -1000), -95);
    // The right neighbour counts at its nudged place: 200 + 7 - 5 - 100 = 102. On the left, 0 + 5
    // - 100 gives the -95 above.
    EXPECT_EQ(clamp_timing_offset(score, events, 1, 1, 1000), 102);
    EXPECT_EQ(clamp_timing_offset(score, events, 1, 1, 10), 10);
    // The first phone may reach tick 0.
    EXPECT_EQ(clamp_timing_offset(score, events, 1, 0, -50), 0);
    // The last phone is never limited from above; segment 0 bounds are
    // shifted by the note's nudge.
    EXPECT_EQ(clamp_timing_offset(score, events, 2, 0, -1000), -102);
    // With no later phone the proposal is returned as it is, since adding the nudge of 7 still
    // fits 32 bits.
    EXPECT_EQ(clamp_timing_offset(score, events, 2, 0, 1'000'000'000), 1'000'000'000);
    // The cap leaves room for the nudge: offset plus 7 must not exceed the 32-bit maximum when the
    // two are added.
    EXPECT_EQ(clamp_timing_offset(score, events, 2, 0, std::numeric_limits<std::int32_t>::max()),
              std::numeric_limits<std::int32_t>::max() - 7);
    // No such phone: the proposal.
    EXPECT_EQ(clamp_timing_offset(score, events, 3, 0, -1000), -1000);
    // Note 1 exists but has no segment 5, so both the note and the index must match before a limit
    // applies.
    EXPECT_EQ(clamp_timing_offset(score, events, 1, 5, 123), 123);
}

} // namespace
} // namespace editor::phoneme
