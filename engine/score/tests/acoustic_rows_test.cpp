/*
 * Checks the way from authored notes to acoustic rows: tick conversion, slur chains, the splitting
 * of engine rows by slurred note, and the realignment of the split rows to corrected phone times.
 * Most row tests build records with make_records, derive one label per engine row with labels_of,
 * run build and compare the resulting spans, note ids and pitches. Times are in 100 ns units, and
 * the fixture's notes run at 240 ticks to 2,500,000 units. Failure tests compare whole messages,
 * so rewording an error breaks them.
 */
#include "engine/score/acoustic_rows.h"
#include "engine/score/authored_time.h"
#include "engine/score/phone_set.h"
#include "engine/score/slur_chains.h"

#include "engine/score/tests/structured_fixture.h"

#include <gtest/gtest.h>

#include <map>

using engine::score::AcousticRow;
using engine::score::Label;
using engine::score::testing::make_records;
using engine::score::testing::NoteSpec;
using engine::score::testing::PhoneSpec;
namespace lp = language_protocol;

namespace {

// Keeps the tempo points in the order given, which lets cases pass unsorted maps.
lp::AuthoredTrack track_with_tempo(std::uint32_t ppq, std::vector<lp::TempoPoint> tempo) {
    lp::AuthoredTrack track;
    track.ppq = ppq;
    track.tempoMap = std::move(tempo);
    return track;
}

// The timing labels the score constructors hand over: one per engine row.
std::vector<Label> labels_of(const lp::EngineScore& score) {
    std::vector<Label> labels;
    for (const lp::EngineRow& row : score.rows) {
        Label label;
        label.start = row.start100ns;
        label.end = row.end100ns;
        // The index is dereferenced unchecked, so fixtures must use phonemes that the phone set
        // knows.
        label.phoneme = *engine::score::phone_set_index(row.phoneme);
        // The context carries the engine row's id, so a test can tell which row a split piece came
        // from.
        label.context = "ctx-" + row.rowId;
        label.note = engine::score::Note::midi(row.midi.value_or(60));
        labels.push_back(label);
    }
    return labels;
}

// Labels are a separate argument so that a test can pass a list that does not match the engine
// rows, as the "count" failure case does.
std::expected<engine::score::AcousticRows, engine::Error> build(const engine::score::testing::Records& r,
                                                                const std::vector<Label>& labels) {
    return engine::score::build_acoustic_rows(r.engine_score, r.phone_plan.phones, r.authored_track, labels);
}

// Derives the labels from the same records, so their count matches the engine rows by
// construction.
std::expected<engine::score::AcousticRows, engine::Error> build(const engine::score::testing::Records& r) {
    return build(r, labels_of(r.engine_score));
}

std::vector<std::pair<std::int64_t, std::int64_t>> spans_of(const std::vector<Label>& labels) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Label& l : labels) {
        out.emplace_back(l.start, l.end);
    }
    return out;
}

} // namespace

// At 480 PPQ and 120 BPM a beat of 480 ticks lasts 0.5 s, or 5,000,000 units. The unsorted map
// runs at 60 BPM up to tick 960, giving 20,000,000, and then at 120 BPM, so tick 1440 adds
// 5,000,000 more. With two points on tick 480, the first 480 ticks take 10,000,000 at 60 BPM and
// the next 480 take 3,000,000 at 200 BPM.
TEST(AuthoredTickTo100ns, TempoMapVectors) {
    struct Case {
        lp::AuthoredTrack track;
        std::uint32_t tick;
        engine::score::Ticks expected;
    };
    const std::vector<Case> cases = {
        {track_with_tempo(480, {{0, 120.0}}), 480, 5'000'000},
        {track_with_tempo(480, {{960, 120.0}, {0, 60.0}}), 960, 20'000'000},
        {track_with_tempo(480, {{960, 120.0}, {0, 60.0}}), 1440, 25'000'000},
        {track_with_tempo(480, {{960, 60.0}}), 480, 10'000'000},           // applies from tick 0
        {track_with_tempo(480, {{0, 120.0}, {480, 0.0}}), 480, 5'000'000}, // never looked at
        // Two points on one tick are both walked; the second governs.
        {track_with_tempo(480, {{0, 60.0}, {480, 100.0}, {480, 200.0}}), 960, 13'000'000},
        {track_with_tempo(3, {{0, 120.0}}), 1, 1'666'667}, // rounded half away from zero
        {track_with_tempo(480, {{0, 120.0}}), 0, 0},
    };
    for (const Case& c : cases) {
        auto time = engine::score::authored_tick_to_100ns(c.track, c.tick);
        // The value may be read only after success is established. The streamed error is evaluated
        // only when the assertion fails, so error() is not called on a successful result.
        ASSERT_TRUE(time) << time.error().message();
        EXPECT_EQ(*time, c.expected) << c.tick;
    }
}

// A bad tempo counts once the walk reaches it: the point at tick 5 fails a conversion of tick 10,
// while the zero tempo at tick 480 in the vectors above does no harm to tick 480 itself. The tempo
// 1e-300 is positive and finite and so passes that check, but a beat then lasts 6e308 units, far
// beyond a 64-bit integer.
TEST(AuthoredTickTo100ns, Failures) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        lp::AuthoredTrack track;
        std::uint32_t tick;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {track_with_tempo(0, {{0, 120.0}}), 10,
         "invalid timing: authored track requires PPQ and a tempo map"},
        {track_with_tempo(480, {}), 10, "invalid timing: authored track requires PPQ and a tempo map"},
        {track_with_tempo(480, {{0, 0.0}}), 10, "invalid timing: authored tempo must be positive and finite"},
        {track_with_tempo(480, {{0, nan}}), 10, "invalid timing: authored tempo must be positive and finite"},
        {track_with_tempo(480, {{0, 120.0}, {5, -1.0}}), 10,
         "invalid timing: authored tempo must be positive and finite"},
        {track_with_tempo(1, {{0, 1e-300}}), 10,
         "arithmetic overflow while converting authored ticks to 100 ns units"},
    };
    for (const Case& c : cases) {
        auto time = engine::score::authored_tick_to_100ns(c.track, c.tick);
        ASSERT_FALSE(time) << c.expected;
        EXPECT_EQ(time.error().message(), c.expected);
    }
}

// Each case gives note id, start tick, end tick, pitch, lyric and slur markers. "Start" and "STOP"
// show that markers match in any letter case. A note with both markers closes its chain at once,
// so n1 stands alone and n2 finds no chain to join. In the blank-lyric case n5 touches n4 and has
// no lyric, yet stays out because the stop on n4 has already closed the chain.
TEST(SlurChains, ChainRules) {
    struct Case {
        std::string name;
        std::vector<NoteSpec> notes;
        std::map<std::string, std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"start then dash",
         {{"n1", 0, 480, 60, "la", {"Start"}}, {"n2", 480, 960, 62, "-"}},
         {{"n1", 0}, {"n2", 0}}},
        {"own lyric closes", {{"n1", 0, 480, 60, "la", {"start"}}, {"n2", 480, 960, 62, "la"}}, {}},
        {"one tick apart", {{"n1", 0, 480, 60, "la", {"start"}}, {"n2", 481, 960, 62, "+"}}, {}},
        {"start and stop at once", {{"n1", 0, 480, 60, "la", {"start", "STOP"}}, {"n2", 480, 960, 62}}, {}},
        {"blank lyrics continue",
         {{"n1", 0, 480, 60, "la", {"start"}},
          {"n2", 480, 960, 62, " \t"},
          {"n3", 960, 1440, 64},
          {"n4", 1440, 1920, 65, "+", {"stop"}},
          {"n5", 1920, 2400, 67}},
         {{"n1", 0}, {"n2", 0}, {"n3", 0}, {"n4", 0}}},
        {"a new start opens the next chain",
         {{"n1", 0, 480, 60, "la", {"start"}},
          {"n2", 480, 960, 62},
          {"n3", 960, 1440, 64, "li", {"start"}},
          {"n4", 1440, 1920, 65, "-"}},
         {{"n1", 0}, {"n2", 0}, {"n3", 1}, {"n4", 1}}},
        {"notes are taken in time order",
         {{"n2", 480, 960, 62, "-"}, {"n1", 0, 480, 60, "la", {"start"}}},
         {{"n1", 0}, {"n2", 0}}},
        {"no start, no chain", {{"n1", 0, 480, 60, "la"}, {"n2", 480, 960, 62, "-"}}, {}},
    };
    for (const Case& c : cases) {
        const auto r = make_records({}, c.notes);
        const engine::score::SlurChainMap chains =
            engine::score::authored_slur_chain_ids(r.authored_track.notes);
        // Copied into an ordered map so that it can be compared with the expected map and prints
        // in a stable order on failure.
        const std::map<std::string, std::size_t> found(chains.begin(), chains.end());
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

// The vowel lasts 4,500,000 units, a length that the next test sees cut in three. Here n1 has no
// slur marker, so no chain exists and labels and rows pass through one to one. The pause has no
// source notes, and its row keeps an empty note list.
TEST(AcousticRows, UnslurredPhonesKeepTheirLabels) {
    const auto r = make_records({{"p1", "g1", "pau", 1'000'000, {}, true, 0, lp::PhoneRole::Pre},
                                 {"p2", "n1", "k", 500'000, {"n1"}, false, 2, lp::PhoneRole::Pre},
                                 {"p3", "n1", "a", 4'500'000, {"n1"}, false, 2}},
                                {{"n1", 96, 576, 60, "ka"}});
    const std::vector<Label> labels = labels_of(r.engine_score);
    auto rows = build(r, labels);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(rows->labels, labels);
    ASSERT_EQ(rows->rows.size(), 3u);
    EXPECT_EQ(rows->rows[0], (AcousticRow{"p1", "g1", {}, 0, lp::PhoneRole::Pre}));
    EXPECT_EQ(rows->rows[2], (AcousticRow{"p3", "n1", {"n1"}, 2, lp::PhoneRole::Anchor}));
}

// The part count in the vowel cases is the length divided by 1,500,000, rounded down, but at least
// one: 2,999,999 stays whole and 3,000,000 gives two. Inner cuts are truncated from the exact
// fraction: a third of 5,000,000 is 1,666,666.67 and becomes 1,666,666. The last part ends exactly
// at the phone's end, so no time is lost. The second note is needed because a chain of one note is
// not recorded.
TEST(AcousticRows, LongSlurredVowelsSplitIntoParts) {
    struct Case {
        std::string phoneme;
        std::int64_t length;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    const std::vector<Case> cases = {
        {"a", 4'500'000, {{0, 1'500'000}, {1'500'000, 3'000'000}, {3'000'000, 4'500'000}}},
        {"a", 2'999'999, {{0, 2'999'999}}},
        {"a", 3'000'000, {{0, 1'500'000}, {1'500'000, 3'000'000}}},
        {"o", 5'000'000, {{0, 1'666'666}, {1'666'666, 3'333'333}, {3'333'333, 5'000'000}}},
        {"N", 4'500'000, {{0, 4'500'000}}}, // only vowels are cut
    };
    for (const Case& c : cases) {
        // n1 opens a chain that n2 continues; the phone sounds n1 alone.
        const auto r = make_records({{"p1", "n1", c.phoneme, c.length, {"n1"}, false, 1}},
                                    {{"n1", 0, 480, 64, "la", {"start"}}, {"n2", 480, 960, 67, "-"}});
        auto rows = build(r);
        ASSERT_TRUE(rows) << rows.error().message();
        EXPECT_EQ(spans_of(rows->labels), c.expected) << c.phoneme << " " << c.length;
        // Splitting repeats the phone's identity on each part: ids, tone, role, pitch and context
        // are the same, and only the times differ.
        for (std::size_t i = 0; i < rows->rows.size(); ++i) {
            EXPECT_EQ(rows->rows[i], (AcousticRow{"p1", "n1", {"n1"}, 1, lp::PhoneRole::Anchor}));
            EXPECT_EQ(rows->labels[i].note, engine::score::Note::midi(64)); // the authored pitch
            EXPECT_EQ(rows->labels[i].context, "ctx-r1");
        }
    }
}

// The notes meet at tick 240, which is 2,500,000 units. With pitches 60 and 62 the vowel is cut
// there, and each half is too short to be cut again. With both at 60 the two notes share one row
// that lists both ids, and the merged row stays whole although it is 5,000,000 long.
TEST(AcousticRows, SlurredNotesSplitByPitchAndMergeAtOnePitch) {
    struct Case {
        std::uint8_t second_pitch;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        std::vector<std::vector<std::string>> note_ids;
    };
    const std::vector<Case> cases = {
        {62, {{0, 2'500'000}, {2'500'000, 5'000'000}}, {{"n1"}, {"n2"}}},
        {60, {{0, 5'000'000}}, {{"n1", "n2"}}},
    };
    for (const Case& c : cases) {
        const auto r =
            make_records({{"p1", "n1", "a", 5'000'000, {"n1", "n2"}}},
                         {{"n1", 0, 240, 60, "la", {"start"}}, {"n2", 240, 480, c.second_pitch, "-"}});
        auto rows = build(r);
        ASSERT_TRUE(rows) << rows.error().message();
        EXPECT_EQ(spans_of(rows->labels), c.spans);
        std::vector<std::vector<std::string>> ids;
        for (const AcousticRow& row : rows->rows) {
            ids.push_back(row.note_ids);
        }
        EXPECT_EQ(ids, c.note_ids);
        EXPECT_EQ(rows->labels.front().note, engine::score::Note::midi(60));
        EXPECT_EQ(rows->labels.back().note, engine::score::Note::midi(c.second_pitch));
    }
}

TEST(AcousticRows, WithoutSourceNotesOverlappingSpansAreKept) {
    // n1 (60) covers 0..2.5e6 and n2 (65) 2.5e6..1e7. The consonant
    // 2.0e6..3.0e6 overlaps both and is cut where n2 starts; the vowel
    // 3.0e6..7.0e6 overlaps n2 alone, and at 400 ms it is halved. The halves
    // of one note stay two rows.
    const auto r = make_records({{"p1", "n1", "k", 1'000'000}, {"p2", "n1", "a", 4'000'000}},
                                {{"n1", 0, 240, 60, "la", {"start"}}, {"n2", 240, 960, 65, "-"}}, 2'000'000);
    auto rows = build(r);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(
        spans_of(rows->labels),
        (std::vector<std::pair<std::int64_t, std::int64_t>>{
            {2'000'000, 2'500'000}, {2'500'000, 3'000'000}, {3'000'000, 5'000'000}, {5'000'000, 7'000'000}}));
    // The owner stays n1 on all four rows because it comes from the phone, while note_ids follows
    // the note that each piece sounds.
    const std::vector<AcousticRow> expected = {{"p1", "n1", {"n1"}, 0, lp::PhoneRole::Anchor},
                                               {"p1", "n1", {"n2"}, 0, lp::PhoneRole::Anchor},
                                               {"p2", "n1", {"n2"}, 0, lp::PhoneRole::Anchor},
                                               {"p2", "n1", {"n2"}, 0, lp::PhoneRole::Anchor}};
    EXPECT_EQ(rows->rows, expected);
    EXPECT_EQ(rows->labels[0].note, engine::score::Note::midi(60));
    EXPECT_EQ(rows->labels[1].note, engine::score::Note::midi(65));
    EXPECT_EQ(rows->labels[1].onset_slot, 0);
}

// Each set of records is a copy of a valid one with a single thing broken, so that each case
// reaches its own check.
TEST(AcousticRows, Failures) {
    const auto ok = make_records({{"p1", "n1", "a", 1'000'000, {"n1"}}}, {{"n1", 0, 480, 60, "la"}});
    struct Case {
        std::string name;
        engine::score::testing::Records records;
        std::vector<Label> labels;
        std::string expected;
    };
    auto missing_phone = ok;
    missing_phone.phone_plan.phones.clear();
    // Its case passes no labels either: zero rows and zero labels agree in number, so the count
    // check lets it through to the check for usable rows.
    auto empty_rows = ok;
    empty_rows.engine_score.rows.clear();
    auto bad_note = ok;
    // The note starts at tick 0, so an end of 0 leaves it no length.
    bad_note.authored_track.notes[0].endTick = 0;
    const std::vector<Case> cases = {
        {"count", ok, {}, "invalid timing: structured timing changed the Dravito row count"},
        {"missing phone", missing_phone, labels_of(ok.engine_score),
         "invalid timing: engine row r1 references missing phone p1"},
        {"empty",
         empty_rows,
         {},
         "invalid timing: structured acoustic row preparation produced no usable rows"},
        {"note", bad_note, labels_of(ok.engine_score),
         "invalid timing: authored note n1 has no positive duration"},
    };
    for (const Case& c : cases) {
        auto rows = build(c.records, c.labels);
        ASSERT_FALSE(rows) << c.name;
        EXPECT_EQ(rows.error().message(), c.expected) << c.name;
    }
}

// The engine row refers to its phone only by id. When two planned phones share p1, tone and owner
// id both come from the later entry.
TEST(AcousticRows, DuplicatePlannedPhoneIdsLastOneWins) {
    auto r = make_records({{"p1", "n1", "a", 1'000'000, {"n1"}, false, 1}}, {{"n1", 0, 480, 60, "la"}});
    // This is a copy, so changing it leaves the first p1 as it was, and the push_back below cannot
    // invalidate it.
    lp::PlannedPhone later = r.phone_plan.phones[0];
    later.tone = 5;
    later.ownerId = "n9";
    r.phone_plan.phones.push_back(later);
    auto rows = build(r);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->rows[0].tone, 5);
    EXPECT_EQ(rows->rows[0].owner_id, "n9");
}

// The corrected span of a phone replaces the outer edges of its group of rows, and inner ends are
// clamped so that each row keeps at least one unit. For p1 at 1000..1010, the first inner end of 5
// rises to 1001, and the second, 2000, drops to 1009 to leave one unit for the third row.
TEST(AlignAcousticLabels, SnapsRowsOntoCorrectedPhoneSpans) {
    auto label = [](std::int64_t start, std::int64_t end) {
        Label l;
        l.start = start;
        l.end = end;
        return l;
    };
    const std::vector<AcousticRow> rows = {{"p1", "n1", {"n1"}, 0, lp::PhoneRole::Anchor},
                                           {"p1", "n1", {"n2"}, 0, lp::PhoneRole::Anchor},
                                           {"p1", "n1", {"n3"}, 0, lp::PhoneRole::Anchor},
                                           {"p2", "n2", {"n3"}, 0, lp::PhoneRole::Anchor}};
    // The last two numbers of a timing are the corrected start and end, which the results follow.
    // The first two are zero here and have no part in them.
    const engine::score::PhoneTimingTable timings = {{"p1", {0, 0, 1000, 1010}}, {"p2", {0, 0, 1010, 1100}}};
    // The first inner end lies before the phone; the second beyond the room left.
    auto aligned = engine::score::align_acoustic_labels(
        std::vector<Label>{label(0, 5), label(5, 2000), label(2000, 3000), label(0, 1)}, rows, timings);
    ASSERT_TRUE(aligned) << aligned.error().message();
    EXPECT_EQ(spans_of(*aligned), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                      {1000, 1001}, {1001, 1009}, {1009, 1010}, {1010, 1100}}));

    // Two units, 1000..1002, cannot hold three rows of at least one unit each.
    const engine::score::PhoneTimingTable short_timing = {{"p1", {0, 0, 1000, 1002}},
                                                          {"p2", {0, 0, 1010, 1100}}};
    auto too_short = engine::score::align_acoustic_labels(
        std::vector<Label>{label(0, 1), label(1, 2), label(2, 3), label(3, 4)}, rows, short_timing);
    ASSERT_FALSE(too_short);
    EXPECT_EQ(too_short.error().message(),
              "invalid timing: corrected source phone p1 is too short for 3 authored MIDI rows");

    // The three p1 rows have a timing, so it is the p2 row that fails.
    auto missing = engine::score::align_acoustic_labels(
        std::vector<Label>{label(0, 1), label(1, 2), label(2, 3), label(3, 4)}, rows,
        {{"p1", {0, 0, 1000, 1010}}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "invalid timing: missing corrected timing for source phone p2");
    // With an empty table the first row fails already; the row list is cut to one to match the
    // single label.
    auto none =
        engine::score::align_acoustic_labels(std::vector<Label>{label(0, 1)}, std::span(rows).first(1), {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "invalid timing: missing corrected timing for source phone p1");
}

// The rows lie end to end at 0..100, 100..400 and 400..450. A timing joins the span of a phone's
// engine rows with the span of its labels, each taken as smallest start and largest end.
TEST(PhoneTimings, SpansOfRowsAndLabelsPerSourcePhone) {
    const auto r = make_records({{"p1", "n1", "k", 100}, {"p2", "n1", "a", 300}, {"p3", "n2", "a", 50}}, {});
    auto rows = r.engine_score.rows;
    rows[1].sourcePhoneId = "p1"; // p1 cut into two rows
    std::vector<Label> labels = labels_of(r.engine_score);
    // The labels of p1 are out of order on purpose: the smallest start, 5, is in the second and
    // the largest end, 90, in the first. Taking the first start and last end would give 20..80
    // instead of 5..90.
    labels[0].start = 20;
    labels[0].end = 90;
    labels[1].start = 5;
    labels[1].end = 80;
    const engine::score::PhoneTimingTable table = engine::score::phone_timings(rows, labels);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("p1"), (engine::score::PhoneTiming{0, 400, 5, 90}));
    EXPECT_EQ(table.at("p3"), (engine::score::PhoneTiming{400, 450, 400, 450}));
    // Only as many pairs as the shorter list has.
    EXPECT_EQ(engine::score::phone_timings(rows, std::span(labels).first(1)).size(), 1u);
    EXPECT_TRUE(engine::score::phone_timings({}, labels).empty());
}
