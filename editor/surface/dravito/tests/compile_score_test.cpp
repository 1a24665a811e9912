// Track compilation and finalization: timing edits from the notes (the rules'
// cases and a random table against a Python oracle), the Vietnamese test
// module compiling a voice end to end, and finalize faults of the probe.
#include "editor/surface/dravito/compiled_track.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/surface/dravito/tests/language_packages.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace editor::surface::dravito {
namespace {

namespace lp = language_protocol;
using nlohmann::json;
using plugins::test::PluginsFolder;

score::Note lyric_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, const char* lyric = "ma") {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 64;
    n.lyric = lyric;
    return n;
}

// The owner id and source index tie a phone to its note: owner "n7" with index 1 takes the second
// boundary offset of note 7.
lp::PlannedPhone phone(std::string id, std::string owner, std::uint32_t source_index) {
    lp::PlannedPhone p;
    p.id = std::move(id);
    p.ownerId = std::move(owner);
    p.sourceIndex = source_index;
    return p;
}

// Sets nothing but the phones, which is enough for deriving edits; such a plan is not meant to be
// validated.
lp::PhonePlan plan_of(std::vector<lp::PlannedPhone> phones) {
    lp::PhonePlan plan;
    plan.phones = std::move(phones);
    return plan;
}

// Runs one note with id 7 against a fixed plan. An edit is expected for each phone of that note
// whose tick offset is not zero.
TEST(TimingEdits, FromNoteOffsets) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> offsets;
        std::int32_t nudge;
        std::vector<lp::TimingEdit> edits;
        double tempo = 120.0;
        std::uint32_t ppq = 480;
    };
    // Ticks convert as ticks * 600000000 / (tempo * ppq) in units of 100 ns: 120 * 600000000 /
    // (120 * 480) = 1250000. The nudge is added to index 0 alone, with the sum capped to 32 bits.
    // A zero sum gives no edit, but a nonzero one under an unusable tempo or ppq is listed with
    // offset 0. The case of -3 comes to -1.5 and rounds to -2.
    const Case cases[] = {
        {"second boundary", {0, 120}, 0, {{"p1", 1'250'000}}},
        {"nudge only", {}, -48, {{"p0", -500'000}}},
        {"offset and nudge cancel", {30}, -30, {}},
        {"past the list", {0, 0}, 0, {}},
        {"index 0 past an empty list with a nudge", {}, 7, {{"p0", 72'917}}},
        {"tempo 0 lists zero offsets", {10, 20, 30}, 0, {{"p0", 0}, {"p1", 0}, {"p2", 0}}, 0.0},
        {"ppq 0 lists zero offsets", {10}, 0, {{"p0", 0}}, 120.0, 0},
        {"NaN tempo lists zero offsets", {10}, 0, {{"p0", 0}}, std::nan("")},
        {"nudge saturates", {std::numeric_limits<std::int32_t>::max()}, 5, {{"p0", 22'369'621'322'917}}},
        {"negative tempo lists zero offsets", {1}, 0, {{"p0", 0}}, -1.0, 1},
        {"halves away from zero", {-3}, 0, {{"p0", -2}}, 1'200'000'000.0, 1},
        {"tiny tempo saturates", {1}, 0, {{"p0", std::numeric_limits<std::int64_t>::max()}}, 1e-300, 1},
    };
    for (const Case& c : cases) {
        score::ScoreDocument score;
        score.tempo_bpm = c.tempo;
        score.ppq = c.ppq;
        score::Note n = lyric_note(7, 0, 480);
        n.timing_boundary_offsets = c.offsets;
        n.timing_nudge_ticks = c.nudge;
        score.notes = {n};
        // The rest "g" also has index 0, so an edit for it would show that a nudge had leaked past
        // the owner check. Index 3 lies beyond each case's offsets.
        const auto plan = plan_of({phone("g", "gap-0", 0), phone("p0", "n7", 0), phone("p1", "n7", 1),
                                   phone("p2", "n7", 2), phone("p3", "n7", 3)});
        auto edits = timing_edits_from_score(score, score::MidiChannel(0), plan);
        EXPECT_EQ(edits, c.edits) << c.name;
    }
}

TEST(TimingEdits, OwnersChannelsAndOrder) {
    // Tempo and ppq are left at their defaults, and the expected numbers rest on 120 and 480: 48
    // ticks are 50 ms, or 500000 units.
    score::ScoreDocument score;
    score::Note a = lyric_note(1, 0, 480);
    a.timing_nudge_ticks = 48;
    score::Note b = lyric_note(2, 480, 960);
    b.timing_boundary_offsets = {0, -96};
    score::Note other = lyric_note(3, 0, 480);
    other.channel = score::MidiChannel(1);
    other.timing_nudge_ticks = 480;
    score::Note shadowed = lyric_note(1, 960, 1200); // the later note with id 1 wins
    shadowed.timing_nudge_ticks = -24;
    score.notes = {a, b, other, shadowed};
    // The phones of n2 come before those of n1 to show that edits follow the plan's order, not the
    // notes'. The owners "gap-0", "tail-rest" and "" match no note.
    const auto plan = plan_of({phone("x", "n2", 1), phone("y", "n1", 0), phone("z", "gap-0", 0),
                               phone("w", "n3", 0), phone("v", "tail-rest", 0), phone("u", "", 0)});
    // "x" takes the second offset of n2, -96 ticks or -1000000. "y" takes -24 from the later note
    // 1 and not 48 from the first.
    EXPECT_EQ(timing_edits_from_score(score, score::MidiChannel(0), plan),
              (std::vector<lp::TimingEdit>{{"x", -1'000'000}, {"y", -250'000}}));
    // Only the note of channel 1 counts now, so the phones owned by n1 and n2 get no edit although
    // they are in the plan.
    EXPECT_EQ(timing_edits_from_score(score, score::MidiChannel(1), plan),
              (std::vector<lp::TimingEdit>{{"w", 5'000'000}}));
    EXPECT_TRUE(timing_edits_from_score(score, score::MidiChannel(2), plan).empty());
}

TEST(TimingEdits, RandomTableAgreesWithPythonDecimal) {
    std::mt19937_64 rng(29);
    json cases = json::array();
    const double tempos[] = {120.0, 95.5, 0.1, 333.333, 1e-3, 7.0, 240.25};
    const std::uint32_t ppqs[] = {480, 960, 1, 7, 96, 4'294'967'295u};
    for (int i = 0; i < 500; ++i) {
        score::ScoreDocument score;
        // The factor runs from 1 to a little over 2 and makes quotients that seldom come out even,
        // which exercises the rounding.
        score.tempo_bpm =
            tempos[rng() % std::size(tempos)] * (1.0 + static_cast<double>(rng() % 1000) / 997.0);
        score.ppq = ppqs[rng() % std::size(ppqs)];
        score::Note n = lyric_note(1, 0, 480);
        // One draw in five is any 32-bit value, so that offset plus nudge can saturate. One is
        // zero, which must yield no edit, and the rest lie between -1000 and 1000.
        const auto any_tick = [&]() -> std::int32_t {
            switch (rng() % 5) {
            case 0:
                return static_cast<std::int32_t>(rng());
            case 1:
                return 0;
            default:
                return static_cast<std::int32_t>(rng() % 2001) - 1000;
            }
        };
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
            n.timing_boundary_offsets.push_back(any_tick());
        }
        n.timing_nudge_ticks = any_tick();
        score.notes = {n};
        // Three phones against zero to three offsets: a phone past the end of the list counts as
        // offset 0.
        const auto plan = plan_of({phone("a", "n1", 0), phone("b", "n1", 1), phone("c", "n1", 2)});
        json edits = json::array();
        for (const auto& e : timing_edits_from_score(score, score::MidiChannel(0), plan)) {
            edits.push_back({e.phoneId, e.boundaryOffset100ns});
        }
        cases.push_back({{"tempo", score.tempo_bpm},
                         {"ppq", score.ppq},
                         {"offsets", n.timing_boundary_offsets},
                         {"nudge", n.timing_nudge_ticks},
                         {"edits", edits}});
    }
    test_support::TempDir temp("timing-edits");
    test_support::write_file(temp / "cases.json", cases.dump());
    // The script does the division in doubles like the expected formula, then rounds the exact
    // decimal value of that double with halves away from zero. Rounding through Decimal avoids
    // Python's round(), which takes halves to the even neighbour.
    const auto result = test_support::run_python(R"(
import json, sys
from decimal import Decimal, ROUND_HALF_UP
I32, I64 = 2**31, 2**63
def edits(c):
    out = []
    for k, name in enumerate("abc"):
        t = c["offsets"][k] if k < len(c["offsets"]) else 0
        if k == 0:
            t = max(-I32, min(I32 - 1, t + c["nudge"]))
        if t == 0:
            continue
        if c["ppq"] == 0 or not c["tempo"] > 0:
            out.append([name, 0]); continue
        x = float(t) * 600000000.0 / (c["tempo"] * float(c["ppq"]))
        r = int(Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP))
        out.append([name, max(-I64, min(I64 - 1, r))])
    return out
bad = [i for i, c in enumerate(json.load(open(sys.argv[1]))) if edits(c) != c["edits"]]
print("mismatches", bad[:10])
)",
                                                 {(temp / "cases.json").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // An empty list means that every case agreed; otherwise the indexes of the first ten
    // mismatches are printed.
    EXPECT_EQ(result.out, "mismatches []\n");
}

class Compile : public ::testing::Test {
protected:
    // Both packages are installed afresh for each test, before any nozzle is looked up.
    void SetUp() override {
        test::add_language_package(folder_, "lang.vi.test");
        test::add_language_package(folder_, "lang.vi.probe");
    }
    DravitoNozzle nozzle(const char* id) {
        // A failed lookup is recorded but cannot end the test from inside a helper that returns a
        // value, so an empty nozzle is handed back.
        auto found = DravitoNozzle::discover_with_paths_for_plugin(folder_.paths, id);
        EXPECT_TRUE(found) << found.error().text();
        return found ? std::move(*found) : DravitoNozzle{};
    }
    PluginsFolder folder_;
};

TEST_F(Compile, ThreeNotesEndToEnd) {
    score::ScoreDocument score;
    score::Note first = lyric_note(1, 480, 960, "ma");
    score::Note second = lyric_note(2, 960, 1440, "ba");
    second.timing_nudge_ticks = -24; // its first boundary 25 ms earlier
    score::Note third = lyric_note(3, 1920, 2400, "to");
    third.timing_boundary_offsets = {0, 48};
    score.notes = {first, second, third};
    score.casts[0].language = LanguageId::from("en"); // the package's own language is asked for
    score.casts[0].language_fallbacks = {LanguageId::from("ja")};

    DravitoNozzle n = nozzle("lang.vi.test");
    // Runs the whole path through the test module: the authored track, its phone plan, the timing
    // edits derived from that plan, and the finalized score.
    auto compiled = n.compile_score(score, score::MidiChannel(0));
    ASSERT_TRUE(compiled) << compiled.error().text();
    EXPECT_EQ(compiled->authored_track.languageRoute, std::vector<std::string>{"vi"});
    EXPECT_TRUE(compiled->phone_plan.validate());
    const auto checked = compiled->engine_score.validate_against(compiled->phone_plan);
    EXPECT_TRUE(checked) << checked.error().message();
    EXPECT_FALSE(compiled->pitch_influence_policy);
    // Phones: pau, m a, b a, pau, t o, pau (the first two notes touch); the
    // edits name "b" (index 0 of n2) and "o" (index 1 of n3), in plan order.
    ASSERT_EQ(compiled->phone_plan.phones.size(), 9u);
    const auto& phones = compiled->phone_plan.phones;
    // At 120 bpm and 480 ppq, -24 ticks are -250000 units and 48 ticks are 500000. The nudge lands
    // on the first phone of the second note, the offset on the second phone of the third.
    EXPECT_EQ(compiled->timing_edits,
              (std::vector<lp::TimingEdit>{{phones[3].id, -250'000}, {phones[7].id, 500'000}}));
    EXPECT_EQ(phones[3].phone, "b");
    EXPECT_EQ(phones[7].phone, "o");
    // The module moved those boundaries.
    const auto& rows = compiled->engine_score.rows;
    EXPECT_EQ(rows[3].start100ns, phones[3].start100ns - 250'000);
    // The end of "a" is the same boundary as the start of "b", so it has to move by the same
    // amount or the rows would overlap.
    EXPECT_EQ(rows[2].end100ns, phones[2].end100ns - 250'000);
    EXPECT_EQ(rows[7].start100ns, phones[7].start100ns + 500'000);

    // A channel without notes: one rest, planned and finalized, no edits.
    auto empty = n.compile_score(score, score::MidiChannel(4));
    ASSERT_TRUE(empty) << empty.error().text();
    // The single gap is the rest that fills a voice without notes, and it becomes the single row.
    EXPECT_EQ(empty->authored_track.gaps.size(), 1u);
    EXPECT_EQ(empty->engine_score.rows.size(), 1u);
    EXPECT_TRUE(empty->timing_edits.empty());
}

TEST_F(Compile, FinalizeRequestAndFaults) {
    score::ScoreDocument score;
    score.notes = {lyric_note(1, 480, 960), lyric_note(2, 960, 1440)};
    DravitoNozzle n = nozzle("lang.vi.probe");

    // No edits and no config: both still travel, as [] and {}.
    auto compiled = n.compile_score(score, score::MidiChannel(0));
    ASSERT_TRUE(compiled) << compiled.error().text();
    // The probe package echoes the finalize request as the message of its first diagnostic, which
    // lets the test inspect what was really sent.
    const json request = json::parse(compiled->engine_score.diagnostics.at(0).message);
    EXPECT_EQ(request["op"], "finalize");
    EXPECT_EQ(request["protocol"], "velmora.plugin/v1");
    EXPECT_EQ(request["config"], json::object());
    EXPECT_EQ(request["timingEdits"], json::array());
    EXPECT_EQ(request["plan"]["trackId"], "voice-1");
    // Kept as the good result that the accepted reply shapes further down are compared with.
    const lp::EngineScore reference = compiled->engine_score;

    // Edits pass unchanged, in order.
    const std::vector<lp::TimingEdit> edits{{"q1", -5}, {"q0", 9'000'000'000}};
    // The offset of 9000000000 does not fit in 32 bits and must arrive whole, and q1 must stay
    // ahead of q0.
    auto with_edits = n.finalize(compiled->phone_plan, edits);
    ASSERT_TRUE(with_edits) << with_edits.error().text();
    EXPECT_EQ(json::parse(with_edits->diagnostics.at(0).message)["timingEdits"],
              json::parse(R"([{"phoneId":"q1","boundaryOffset100ns":-5},)"
                          R"({"phoneId":"q0","boundaryOffset100ns":9000000000}])"));

    struct Case {
        const char* probe;
        std::string error;
    };
    const std::string prefix = "Dravito engine score: ";
    // The faults fail at successive stages: no result in the reply, a result that cannot be read,
    // a score that does not match its plan, and last a reply of the wrong kind.
    const Case cases[] = {
        {"fin-null", "language plugin finalize response omitted its result"},
        {"fin-nothing", "language plugin finalize result: missing field `kind`"},
        {"fin-incomplete", "language plugin finalize result: missing field `diagnostics`"},
        {"fin-omit", prefix + "engine score omitted one or more planned phones"},
        {"fin-provenance", prefix + "engine score provenance or track does not match its phone plan"},
        {"fin-track", prefix + "engine score provenance or track does not match its phone plan"},
        {"fin-error", "language plugin finalize: runtime - finalize broke"},
        {"fin-describe", "language plugin finalize: unexpected response Describe(PluginDescribe {"},
    };
    for (const Case& c : cases) {
        // The config travels with each request, so setting this key picks the fault without a new
        // nozzle.
        n.config["probe"] = base::JsonValue{c.probe};
        auto result = n.finalize(compiled->phone_plan, {});
        ASSERT_FALSE(result) << c.probe;
        EXPECT_EQ(result.error().kind, PlanError::Kind::Message) << c.probe;
        EXPECT_TRUE(result.error().text().starts_with(c.error)) << c.probe << ": " << result.error().text();
        // The describe reply is quoted as diagnostic text that goes on after the expected start,
        // so just its beginning is checked. The others must match in full.
        if (std::string_view(c.probe) != "fin-describe") {
            EXPECT_EQ(result.error().text(), c.error);
        }
        // The client serves the next request.
        n.config.erase("probe");
        EXPECT_TRUE(n.finalize(compiled->phone_plan, {})) << c.probe;
    }
    // Accepted shapes: an array of the six values; extra keys, and other
    // language keys of the reply, change nothing.
    for (const char* probe : {"fin-array", "fin-extra"}) {
        n.config["probe"] = base::JsonValue{probe};
        auto result = n.finalize(compiled->phone_plan, {});
        ASSERT_TRUE(result) << probe << ": " << result.error().text();
        // Rows and provenance are compared, not the diagnostics, because the echoed request now
        // has another config.
        EXPECT_EQ(result->rows, reference.rows) << probe;
        EXPECT_EQ(result->provenance, reference.provenance) << probe;
    }
    // A planning error comes back unchanged from compile_score.
    n.config["probe"] = base::JsonValue{"runtime"};
    // The error kind is not UnsupportedRoute, so plan_track gives up at once instead of trying
    // another language, and finalize is not reached.
    auto failed = n.compile_score(score, score::MidiChannel(0));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "language plugin plan: runtime - planner broke on vi");
    n.config["probe"] = base::JsonValue{"fin-error"};
    // Under this key planning still succeeds, so the error can come from the finalize step of the
    // same call.
    failed = n.compile_score(score, score::MidiChannel(0));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "language plugin finalize: runtime - finalize broke");
}

} // namespace
} // namespace editor::surface::dravito
