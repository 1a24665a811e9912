// The three validators of phone plans and engine scores: their rules, their
// order and the first broken rule they report.

#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/phoneme_inventory.h"
#include "language_protocol/tests/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace language_protocol {
namespace {

using testing::realistic_plan;
using testing::realistic_score;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills in just enough for a phone to pass validation: an owner, a weight above 0 and a known
// phoneme. The other fields keep their defaults, and times are in units of 100 ns.
PlannedPhone phone(std::string id, std::int64_t start, std::int64_t end, std::string symbol = "a") {
    PlannedPhone p;
    p.id = std::move(id);
    p.ownerId = "n1";
    p.ownerKind = PhoneOwnerKind::Note;
    p.phone = std::move(symbol);
    p.weight = 1.0;
    p.start100ns = start;
    p.end100ns = end;
    return p;
}

// Four phones laid end to end, with ids that match their indexes, so p2 is phones[2]. The cases
// below depend on that, and on the starts 0, 100, 200 and 300.
PhonePlan small_plan() {
    PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.trackSchema = "velmora.track/v2";
    plan.trackId = "voice-1";
    plan.phones = {phone("p0", 0, 100), phone("p1", 100, 200), phone("p2", 200, 300), phone("p3", 300, 400)};
    return plan;
}

// Matching is exact and depends on case: "N" and "n" are separate entries, "A" isn't one although
// "a" is, and a trailing space makes "pau " unknown.
TEST(PhoneInventory, HoldsFortyExactTexts) {
    EXPECT_EQ(kEnginePhonemes.size(), 40u);
    for (const char* text : {"a", "N", "n", "pau", "sil", "br", "cl", "z"}) {
        EXPECT_TRUE(is_engine_phoneme(text)) << text;
    }
    for (const char* text : {"nn", "A", "", "pau ", "Sil"}) {
        EXPECT_FALSE(is_engine_phoneme(text)) << text;
    }
}

TEST(PhonePlanValidate, RealisticPlanPasses) {
    EXPECT_TRUE(realistic_plan().validate());
}

// Cases with two faults fix the order of the checks: schema before emptiness, then, for a single
// phone, duplicate id, its own fields, source notes, start order and finally the phoneme. Moving a
// check in the validator changes which error callers see.
TEST(PhonePlanValidate, ReportsTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(PhonePlan&)> change;
        ValidationError expected;
    };
    const std::vector<Case> cases = {
        {"other protocol", [](PhonePlan& p) { p.protocol = "velmora.plugin/v1"; },
         ValidationError::incompatible_schema()},
        {"protocol with a trailing space", [](PhonePlan& p) { p.protocol += " "; },
         ValidationError::incompatible_schema()},
        {"other track schema", [](PhonePlan& p) { p.trackSchema = "velmora.track/V2"; },
         ValidationError::incompatible_schema()},
        {"schema before emptiness",
         [](PhonePlan& p) {
             // Both faults are present, and the schema error has to win over the empty one.
             p.protocol.clear();
             p.phones.clear();
         },
         ValidationError::incompatible_schema()},
        {"empty track id", [](PhonePlan& p) { p.trackId.clear(); }, ValidationError::empty()},
        {"no phones", [](PhonePlan& p) { p.phones.clear(); }, ValidationError::empty()},
        {"duplicate id before an invalid phone",
         [](PhonePlan& p) {
             // Phone 2 now repeats an id and also has zero length; the duplicate is reported
             // first.
             p.phones[2].id = "p1";
             p.phones[2].end100ns = p.phones[2].start100ns;
         },
         ValidationError::duplicate_phone("p1")},
        {"empty ids count too",
         [](PhonePlan& p) {
             // Two empty ids collide like any other pair, and the error then carries the empty
             // text.
             p.phones[0].id.clear();
             p.phones[1].id.clear();
         },
         ValidationError::duplicate_phone("")},
        {"fourth phone without owner", [](PhonePlan& p) { p.phones[3].ownerId.clear(); },
         ValidationError::invalid_phone(3)},
        {"end equals start", [](PhonePlan& p) { p.phones[1].end100ns = 100; },
         ValidationError::invalid_phone(1)},
        {"weight 0", [](PhonePlan& p) { p.phones[0].weight = 0.0; }, ValidationError::invalid_phone(0)},
        {"weight -0", [](PhonePlan& p) { p.phones[0].weight = -0.0; }, ValidationError::invalid_phone(0)},
        {"weight NaN", [](PhonePlan& p) { p.phones[0].weight = kNaN; }, ValidationError::invalid_phone(0)},
        {"weight infinite", [](PhonePlan& p) { p.phones[0].weight = kInf; },
         ValidationError::invalid_phone(0)},
        {"weight negative", [](PhonePlan& p) { p.phones[0].weight = -1.0; },
         ValidationError::invalid_phone(0)},
        {"velocity infinite", [](PhonePlan& p) { p.phones[2].velocity = -kInf; },
         ValidationError::invalid_phone(2)},
        {"velocity NaN", [](PhonePlan& p) { p.phones[2].velocity = kNaN; },
         ValidationError::invalid_phone(2)},
        {"source count 0", [](PhonePlan& p) { p.phones[1].sourceCount = 0; },
         ValidationError::invalid_phone(1)},
        {"source index 3 of 3",
         [](PhonePlan& p) {
             // Source indexes count from 0, so an index equal to the count is already out of
             // range; 2 of 3 is accepted in the edge test below.
             p.phones[1].sourceIndex = 3;
             p.phones[1].sourceCount = 3;
         },
         ValidationError::invalid_phone(1)},
        {"invalid phone before bad source notes",
         [](PhonePlan& p) {
             p.phones[1].weight = 0.0;
             p.phones[1].sourceNoteIds = {""};
         },
         ValidationError::invalid_phone(1)},
        {"empty source note id",
         [](PhonePlan& p) {
             p.phones[2].sourceNoteIds = {"n1", ""};
         },
         ValidationError::invalid_source_notes("p2", 2)},
        {"repeated source note id",
         [](PhonePlan& p) {
             // The 2 in the expected error is the index of the phone, not a number of notes: this
             // list holds three notes and the one in the case above holds two, yet both expect 2.
             p.phones[2].sourceNoteIds = {"n1", "n2", "n1"};
         },
         ValidationError::invalid_source_notes("p2", 2)},
        {"bad source notes before order",
         [](PhonePlan& p) {
             // The start of 0 also breaks the order, being below the previous start of 100, but
             // the phone itself stays valid because it still ends at 300.
             p.phones[2].sourceNoteIds = {"n1", "n1"};
             p.phones[2].start100ns = 0;
         },
         ValidationError::invalid_source_notes("p2", 2)},
        {"same start as the previous phone", [](PhonePlan& p) { p.phones[2].start100ns = 100; },
         ValidationError::unordered_phones(2)},
        {"order before phoneme",
         [](PhonePlan& p) {
             // A start of 50 lies before the previous start of 200, so the order error hides the
             // unknown phoneme.
             p.phones[3].start100ns = 50;
             p.phones[3].phone = "xx";
         },
         ValidationError::unordered_phones(3)},
        {"phoneme nn", [](PhonePlan& p) { p.phones[1].phone = "nn"; },
         ValidationError::unsupported_phoneme("nn")},
        {"phoneme A", [](PhonePlan& p) { p.phones[3].phone = "A"; },
         ValidationError::unsupported_phoneme("A")},
    };
    for (const Case& c : cases) {
        // Each case starts from an unchanged plan, so the indexes and ids in the expected errors
        // stay predictable.
        PhonePlan plan = small_plan();
        c.change(plan);
        auto result = plan.validate();
        ASSERT_FALSE(result) << c.what;
        // Compares the whole error, including the index or text it carries, and not just its kind.
        EXPECT_EQ(result.error(), c.expected) << c.what;
    }
}

// Shows how little is asked beyond the rules above: a weight only has to be finite and above 0, a
// velocity only finite, and phones may overlap because order compares starts alone. With p1
// starting at 50, p0 still ends at 100 and the plan passes.
TEST(PhonePlanValidate, AcceptsTheEdgesOfEachRule) {
    const std::vector<std::pair<const char*, std::function<void(PhonePlan&)>>> cases = {
        {"subnormal weight",
         [](PhonePlan& p) { p.phones[0].weight = std::numeric_limits<double>::denorm_min(); }},
        {"velocity -1", [](PhonePlan& p) { p.phones[0].velocity = -1.0; }},
        {"velocity 0", [](PhonePlan& p) { p.phones[0].velocity = 0.0; }},
        {"source index 2 of 3",
         [](PhonePlan& p) {
             p.phones[0].sourceIndex = 2;
             p.phones[0].sourceCount = 3;
         }},
        {"empty source notes", [](PhonePlan& p) { p.phones[0].sourceNoteIds.clear(); }},
        {"overlapping phones", [](PhonePlan& p) { p.phones[1].start100ns = 50; }},
        {"phoneme N", [](PhonePlan& p) { p.phones[1].phone = "N"; }},
        {"negative times",
         [](PhonePlan& p) {
             // Times may be negative as long as the end is after the start and the starts still
             // rise, here from -500 to 100.
             p.phones[0].start100ns = -500;
             p.phones[0].end100ns = -400;
         }},
    };
    for (const auto& [what, change] : cases) {
        PhonePlan plan = small_plan();
        change(plan);
        EXPECT_TRUE(plan.validate()) << what;
    }
}

// Builds a row that is valid on its own if the end is after the start and the source is not empty;
// whether it fits its neighbours depends on the times and the segment the caller passes.
EngineRow row(std::string id, std::string source, std::uint32_t segment, std::int64_t start,
              std::int64_t end) {
    EngineRow r;
    r.rowId = std::move(id);
    r.sourcePhoneId = std::move(source);
    r.segmentIndex = segment;
    r.start100ns = start;
    r.end100ns = end;
    r.phoneme = "a";
    r.noteId = "n1";
    return r;
}

// The rows run without gaps from 0 to 300, and r2 returns to p0 as its segment 1 after p1 has come
// between. Segments are therefore counted for each source phone, not along the row list.
EngineScore small_score() {
    EngineScore score;
    score.kind = "zephyron_sinsy_v1";
    score.protocol = "velmora.language/v2";
    score.trackId = "voice-1";
    score.rows = {row("r0", "p0", 0, 0, 100), row("r1", "p1", 0, 100, 250), row("r2", "p0", 1, 250, 300)};
    return score;
}

TEST(EngineScoreValidate, RealisticScorePasses) {
    EXPECT_TRUE(realistic_score().validate());
}

// As with plans, the cases with two faults fix the order within a row: duplicate id, the row's own
// fields, continuity, phoneme, then segment sequence.
TEST(EngineScoreValidate, ReportsTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(EngineScore&)> change;
        ValidationError expected;
    };
    // Sample label groups with one entry taken from E, which leaves 59 where 60 are required. The
    // lambda below captures this by reference, so it has to outlive the loop over the cases.
    ContextGroups short_e = testing::sample_groups("v");
    short_e.e.pop_back();
    const std::vector<Case> cases = {
        {"other kind", [](EngineScore& s) { s.kind = "zephyron_sinsy_v2"; },
         ValidationError::incompatible_schema()},
        {"other protocol", [](EngineScore& s) { s.protocol = "Velmora.language/v2"; },
         ValidationError::incompatible_schema()},
        {"no rows", [](EngineScore& s) { s.rows.clear(); }, ValidationError::empty()},
        {"duplicate row id before an invalid row",
         [](EngineScore& s) {
             // Row 1 repeats r0 and has no source phone; the duplicate is reported.
             s.rows[1].rowId = "r0";
             s.rows[1].sourcePhoneId.clear();
         },
         ValidationError::duplicate_row("r0")},
        {"empty source phone", [](EngineScore& s) { s.rows[1].sourcePhoneId.clear(); },
         ValidationError::invalid_row(1)},
        {"zero length", [](EngineScore& s) { s.rows[0].end100ns = 0; }, ValidationError::invalid_row(0)},
        {"gap between rows", [](EngineScore& s) { s.rows[1].start100ns = 101; },
         ValidationError::discontinuous_rows(1)},
        {"continuity before phoneme",
         [](EngineScore& s) {
             // The previous row ends at 250, so a start of 240 is an overlap. It gives the same
             // error as a gap: rows have to meet exactly, while phones in a plan may overlap.
             s.rows[2].start100ns = 240;
             s.rows[2].phoneme = "nn";
         },
         ValidationError::discontinuous_rows(2)},
        {"phoneme outside the inventory", [](EngineScore& s) { s.rows[1].phoneme = "A"; },
         ValidationError::unsupported_phoneme("A")},
        {"phoneme before segments",
         [](EngineScore& s) {
             // The first row of a phone needs segment 0, so segment 1 is wrong as well, but the
             // phoneme is checked earlier.
             s.rows[0].phoneme = "nn";
             s.rows[0].segmentIndex = 1;
         },
         ValidationError::unsupported_phoneme("nn")},
        {"first row with segment 1", [](EngineScore& s) { s.rows[0].segmentIndex = 1; },
         ValidationError::invalid_segment_sequence(0)},
        {"repeated segment 0", [](EngineScore& s) { s.rows[2].segmentIndex = 0; },
         ValidationError::invalid_segment_sequence(2)},
        {"short label group", [&](EngineScore& s) { s.rows[1].contexts = short_e; },
         ValidationError::context_group_count("E", 60, 59)},
    };
    for (const Case& c : cases) {
        EngineScore score = small_score();
        c.change(score);
        auto result = score.validate();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
    }
}

TEST(EngineScoreValidate, AcceptsTheEdgesOfEachRule) {
    EngineScore score = small_score();
    EXPECT_TRUE(score.validate()); // p0/0, p1/0, p0/1: segments need not be adjacent

    score.rows[0].start100ns = -5000; // the first row may start anywhere
    score.rows[0].rowId.clear();      // an empty row id is allowed
    score.trackId.clear();            // the track is not looked at here
    // The complete groups pass, which shows that the failing case above is down to the one entry
    // removed.
    score.rows[1].contexts = testing::sample_groups("v");
    EXPECT_TRUE(score.validate());

    EngineScore one = small_score();
    // A single row of one time unit, starting well away from 0, is the shortest score that still
    // has a positive length.
    one.rows = {row("r0", "p0", 0, 5000, 5001)};
    EXPECT_TRUE(one.validate());
}

TEST(EngineScoreValidateAgainst, RealisticScoreRealisesItsPlan) {
    EXPECT_TRUE(realistic_score().validate_against(realistic_plan()));
}

// validate_against() runs in three stages: the score's own rules, the plan's own rules, then the
// comparison of the two. The comparison can therefore count on both sides being well formed.
TEST(EngineScoreValidateAgainst, ScoreErrorsComeFirstThenPlanErrorsThenCrossChecks) {
    PhonePlan plan = realistic_plan();
    EngineScore score = realistic_score();

    EngineScore bad_score = score;
    bad_score.rows.clear();
    PhonePlan bad_plan = plan;
    bad_plan.phones[0].weight = 0.0;
    // Both arguments are broken, with different errors so that the winner can be told apart: the
    // score has no rows, while the plan would give invalid_phone(0).
    EXPECT_EQ(bad_score.validate_against(bad_plan).error(), ValidationError::empty());
    EXPECT_EQ(score.validate_against(bad_plan).error(), ValidationError::invalid_phone(0));

    // Track and provenance; the diagnostics do not matter.
    EngineScore other = score;
    // From here on each copy differs from the score in one respect. Module version, route and
    // track id all end in the same mismatch error, so that error doesn't tell which of them
    // differed.
    other.provenance.moduleVersion = "1.4.1";
    EXPECT_EQ(other.validate_against(plan).error(), ValidationError::provenance_mismatch());
    other = score;
    other.provenance.route = {"en-US", "vi-VN"};
    EXPECT_EQ(other.validate_against(plan).error(), ValidationError::provenance_mismatch());
    other = score;
    other.trackId = "voice-2";
    EXPECT_EQ(other.validate_against(plan).error(), ValidationError::provenance_mismatch());
    other = score;
    other.diagnostics.clear();
    EXPECT_TRUE(other.validate_against(plan));
}

// Each edit below keeps the score valid by itself, so the error comes from the comparison with the
// plan and not from the score's own check.
TEST(EngineScoreValidateAgainst, RowsMustNameMatchAndCoverThePlansPhones) {
    const PhonePlan plan = realistic_plan();
    const EngineScore score = realistic_score();
    // Index of the first row of a gap phone.
    std::size_t gap_row = 0;
    // Looks the row up instead of fixing its number, so the fixture may change as long as it keeps
    // at least one row with a gapId.
    while (!score.rows[gap_row].gapId) {
        ++gap_row;
    }

    EngineScore s = score;
    s.rows[3].sourcePhoneId = "nowhere";
    // Rows of a newly named source phone have to start at segment 0. Without this the score's own
    // check could fail with a segment error before the unknown phone is looked up.
    s.rows[3].segmentIndex = 0;
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::unknown_source_phone("nowhere"));

    s = score;
    s.rows[gap_row].noteId = "n6";
    // The mismatch error carries the index of the row in the score, not that of the phone in the
    // plan.
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::row_phone_mismatch(gap_row));

    s = score;
    s.rows[gap_row].gapId = "g2";
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::row_phone_mismatch(gap_row));

    s = score;
    s.rows[0].noteId.reset();
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::row_phone_mismatch(0));

    s = score;
    // The note id is still right here, so matching one owner isn't enough: a gap id that the
    // planned phone doesn't have is a mismatch too.
    s.rows[0].gapId = "g1";
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::row_phone_mismatch(0));

    s = score;
    // "a" is in the inventory, so the score passes its own phoneme check and only the comparison
    // with the planned phone fails.
    s.rows[0].phoneme = "a"; // row 0 renders the consonant "s"
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::row_phone_mismatch(0));

    // Dropping the last row (the final gap's only row) leaves that phone unrealised.
    s = score;
    // Taking the row from the end keeps the others continuous. Removing one from the middle would
    // leave a gap in time and be reported as discontinuous rows before coverage is checked.
    s.rows.pop_back();
    EXPECT_EQ(s.validate_against(plan).error(), ValidationError::omitted_phones());
}

} // namespace
} // namespace language_protocol
