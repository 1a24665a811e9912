// The phone timeline of a voice: events filled from the plan and the owning
// notes, the trailing pause and the growth of the last phone, pitch names,
// and ticks turned into 100 ns through a tempo map.
#include "editor/project/phone_timeline.h"
#include "editor/project/tests/project_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace editor::project {
namespace {

using language_protocol::PhoneOwnerKind;
using language_protocol::PlannedPhone;

// Leaves sourceIndex, sourceCount, role, ghost and vacuum at the struct's own defaults; a test
// that checks those fields sets them on the returned phone.
PlannedPhone planned(const char* id, const char* owner, const char* phone, std::int64_t start,
                     std::int64_t end, PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    PlannedPhone p;
    p.id = id;
    p.ownerId = owner;
    p.phone = phone;
    p.start100ns = start;
    p.end100ns = end;
    p.ownerKind = kind;
    return p;
}

language_protocol::PhonePlan plan_of(std::vector<PlannedPhone> phones) {
    language_protocol::PhonePlan plan;
    plan.phones = std::move(phones);
    return plan;
}

TEST(PitchName, FlatsAndOctaves) {
    // The octave is midi / 12 - 1, so 60 gives 5 - 1 = 4 and 0 to 11 fall in octave -1. The
    // remainder picks the name, with black keys spelled as flats: 61 % 12 = 1 is Db.
    const std::pair<int, const char*> cases[] = {{60, "C4"},  {61, "Db4"}, {63, "Eb4"}, {66, "Gb4"},
                                                 {68, "Ab4"}, {70, "Bb4"}, {0, "C-1"},  {11, "B-1"},
                                                 {12, "C0"},  {127, "G9"}, {69, "A4"}};
    for (const auto& [midi, name] : cases) {
        EXPECT_EQ(pitch_name(static_cast<std::uint8_t>(midi)), name) << midi;
    }
}

TEST(TickTo100ns, ThroughTheTempoMapRoundedAndSaturated) {
    score::ScoreDocument score;
    score.ppq = 480;
    score.tempo_map = {{0, 120.0}, {960, 60.0}};
    // 120 bpm: 480 ticks = 0.5 s; past tick 960 every 480 ticks take 1 s.
    EXPECT_EQ(tick_to_100ns(score, 0), 0);
    EXPECT_EQ(tick_to_100ns(score, 480), 5'000'000);
    // 960 ticks at 120 bpm take 1 s and the 480 after them at 60 bpm another 1 s: 2 s is
    // 20,000,000 units.
    EXPECT_EQ(tick_to_100ns(score, 1440), 20'000'000);
    // One tick at 120 bpm is 1/960 s = 10416.666.. units, rounded to 10417.
    EXPECT_EQ(tick_to_100ns(score, 1), 10'417);
    // Half a unit rounds away from zero (60 bpm, 20,000,000 ticks a second).
    score.ppq = 20'000'000;
    score.tempo_map = {{0, 60.0}};
    // Rounding half to even would give 0 here, so this line and not the next tells the two rules
    // apart.
    EXPECT_EQ(tick_to_100ns(score, 1), 1); // 0.5 units
    EXPECT_EQ(tick_to_100ns(score, 3), 2); // 1.5 units
    // A crawling tempo saturates at the largest time; one so slow that the
    // units overflow to infinity gives 0.
    score.ppq = 1;
    // Five beats of 60 / 1e-10 s are 3e12 s, or 3e19 units, past the int64 limit of about 9.2e18.
    score.tempo_map = {{0, 1e-10}};
    EXPECT_EQ(tick_to_100ns(score, 5), std::numeric_limits<std::int64_t>::max());
    // The same five beats are now 3e302 s, and times 1e7 that is beyond the largest double, about
    // 1.8e308.
    score.tempo_map = {{0, 1e-300}};
    EXPECT_EQ(tick_to_100ns(score, 5), 0);
    // With no ticks to a beat there is no length to compute; the answer is 0 instead of a division
    // by zero.
    score.ppq = 0;
    EXPECT_EQ(tick_to_100ns(score, 5), 0);
}

TEST(PhoneTimeline, EventsCarryThePlanAndTheirNotes) {
    score::ScoreDocument voice;
    voice.tempo_map = {{0, 120.0}};
    // Two notes share id 7, so the lookup has to choose: the event must take Db4 (61) from the
    // first, not Bb4 (70) from the second.
    voice.notes = {test::sung_note(7, 480, 960, 61, "ba"), test::sung_note(7, 960, 1440, 70, "to")};
    PlannedPhone first = planned("p0", "n7", "b", 5'000'000, 5'600'000);
    first.sourceIndex = 0;
    first.sourceCount = 2;
    first.role = language_protocol::PhoneRole::Pre;
    first.ghost = true;
    PlannedPhone gap = planned("p1", "g1", "pau", 5'600'000, 6'000'000, PhoneOwnerKind::Gap);
    gap.vacuum = true;
    // Of kind Note, but the voice holds no note 99: a failed lookup must give the same placeholder
    // fields as a gap.
    PlannedPhone stranger = planned("p2", "n99", "sil", 6'000'000, 7'000'000);
    const auto events = phone_timeline(plan_of({first, gap, stranger}), voice);

    ASSERT_EQ(events.size(), 3u); // ends in "sil": no pause
    const phoneme::PhoneEvent& e = events[0];
    EXPECT_EQ(e.label, "b");
    EXPECT_EQ(e.note_ref, "n7");
    EXPECT_EQ(e.note_name, "Db4"); // the first note with the id
    EXPECT_EQ(e.phone_id, "p0");
    EXPECT_EQ(std::tie(e.start, e.end, e.source_start, e.source_end),
              std::make_tuple(5'000'000, 5'600'000, 5'000'000, 5'600'000));
    // The note's span comes from its ticks, not from the phone: 480 to 960 at 120 bpm is 0.5 s to
    // 1 s. ppq is left at its default, which these numbers need to be 480.
    EXPECT_EQ(std::tie(e.note_start, e.note_end), std::make_tuple(5'000'000, 10'000'000));
    EXPECT_EQ(std::tie(e.source_index, e.source_count), std::make_tuple(0u, 2u));
    EXPECT_EQ(e.role, phoneme::PhoneRole::Pre);
    EXPECT_EQ(e.owner_kind, phoneme::kOwnerNote);
    EXPECT_TRUE(e.ghost);
    EXPECT_FALSE(e.vacuum);

    for (const phoneme::PhoneEvent* unowned : {&events[1], &events[2]}) {
        EXPECT_EQ(unowned->note_name, "xx");
        EXPECT_EQ(unowned->note_start, unowned->source_start);
        EXPECT_EQ(unowned->note_end, unowned->source_end);
    }
    EXPECT_EQ(events[1].owner_kind, phoneme::kOwnerGap);
    EXPECT_TRUE(events[1].vacuum);
}

TEST(PhoneTimeline, TrailingPause) {
    struct Case {
        const char* name;
        const char* phone;
        std::int64_t start, end;
        std::size_t events;
        std::int64_t grown_end; // the last phone's end afterwards
    };
    // The last phone grows by half its length, rounded down and capped at 3,000,000: a length of
    // 2,000,000 gains 1,000,000, ten seconds gain only the cap, 3 units gain 1 and 1 unit gains 0.
    // A negative length gains nothing, and an end near the largest int64 stops there instead of
    // wrapping. A phone labelled pau, sil or br already closes the timeline, so it neither grows
    // nor gets a pause.
    const Case cases[] = {
        {"short phone", "a", 1'000'000, 3'000'000, 2, 4'000'000},
        {"ten seconds", "a", 0, 100'000'000, 2, 103'000'000},
        {"odd length", "a", 0, 3, 2, 4},
        {"one unit", "a", 0, 1, 2, 1},
        {"end before start", "a", 5'000, 2'000, 2, 2'000},
        {"pau", "pau", 0, 1'000, 1, 1'000},
        {"sil", "sil", 0, 1'000, 1, 1'000},
        {"br", "br", 0, 1'000, 1, 1'000},
        {"near the largest time", "a", 0, std::numeric_limits<std::int64_t>::max() - 5, 2,
         std::numeric_limits<std::int64_t>::max()},
    };
    score::ScoreDocument voice;
    voice.notes = {test::sung_note(1, 0, 480, 60, "a")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = phone_timeline(plan_of({planned("p0", "n1", c.phone, c.start, c.end)}), voice);
        ASSERT_EQ(events.size(), c.events);
        EXPECT_EQ(events[0].end, c.grown_end);
        EXPECT_EQ(events[0].source_end, c.end); // the planned end and the note stay
        EXPECT_EQ(events[0].note_end, 5'000'000);
        // A pau, sil or br case has one event; reading events[1] for it would run past the vector.
        if (c.events == 1) {
            continue;
        }
        const phoneme::PhoneEvent& pause = events[1];
        EXPECT_EQ(pause.label, "pau");
        EXPECT_EQ(pause.note_ref, "n1");
        EXPECT_EQ(pause.note_name, "xx");
        EXPECT_EQ(pause.phone_id, "trail-pau");
        // The pause starts at the grown end, not the planned one, so the two events meet without
        // gap or overlap.
        EXPECT_EQ(pause.start, c.grown_end);
        EXPECT_EQ(pause.source_start, c.grown_end);
        EXPECT_EQ(pause.note_start, c.grown_end);
        // The limit is compared by subtraction because adding first could overflow a signed
        // integer. In the last case the grown end is already the maximum, so the pause has zero
        // length.
        const std::int64_t pause_end =
            c.grown_end > std::numeric_limits<std::int64_t>::max() - kTrailingPause100ns
                ? std::numeric_limits<std::int64_t>::max()
                : c.grown_end + kTrailingPause100ns;
        EXPECT_EQ(std::tie(pause.end, pause.source_end, pause.note_end),
                  std::make_tuple(pause_end, pause_end, pause_end));
        EXPECT_EQ(std::tie(pause.source_index, pause.source_count), std::make_tuple(0u, 1u));
        EXPECT_EQ(pause.role, phoneme::PhoneRole::Breath);
        EXPECT_EQ(pause.owner_kind, phoneme::kOwnerGap);
        EXPECT_FALSE(pause.ghost || pause.vacuum);
    }
    // An empty plan has no last phone to extend, so no lone pause is added.
    EXPECT_TRUE(phone_timeline(plan_of({}), voice).empty());
}

} // namespace
} // namespace editor::project
