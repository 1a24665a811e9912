// The authored track of one voice: the rules' own cases, and random scores
// checked against a Python re-derivation of the rules over the plan request
// text the editor writes.
#include "editor/surface/dravito/authored_track_from_score.h"
#include "editor/surface/dravito/dravito_nozzle.h"

#include "base/json_writer.h"
#include "plugin_protocol/plugin_request.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace editor::surface::dravito {
namespace {

using nlohmann::json;

// The id shows up in the track with an "n" in front, so id 7 is expected as "n7". Pitch 60 is what
// the plain-note case below relies on.
score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t channel = 0) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    n.channel = score::MidiChannel(channel);
    return n;
}

// The track as the plan request text carries it.
json track_json(const score::ScoreDocument& score, std::uint8_t channel = 0) {
    // Goes through the real request writer, so omitted keys and number formats are tested as they
    // are sent. A failed write is reported and gives a null value, which then fails the caller's
    // comparisons.
    const auto track = authored_track_from_score(score, score::MidiChannel(channel));
    const auto text = plugin_protocol::serialize_request(plan_request({}, track));
    EXPECT_TRUE(text);
    return text ? json::parse(*text)["track"] : json();
}

json gap(std::string id, std::uint32_t start, std::uint32_t end) {
    return json{{"id", id}, {"startTick", start}, {"endTick", end}, {"kind", "pau"}};
}

// Each case lists the rests expected around one voice's notes. A silent stretch before a note
// becomes a gap numbered by that note's place in sorted order, and a rest after the last end
// closes the extent.
TEST(AuthoredTrack, GapsExtentAndOrder) {
    struct Case {
        const char* name;
        std::vector<score::Note> notes;
        std::uint32_t ppq = 480;
        std::uint32_t beat_type = 4;
        json gaps;
        std::uint32_t extent_end;
        std::vector<std::string> note_ids;
    };
    // 295 ticks below the 32-bit maximum, so adding a beat of 480 has to stop at 4294967295
    // instead of wrapping to a small tick.
    const std::uint32_t near_max = 4'294'967'000u;
    // After notes, the tail lasts one beat: ppq * 4 / beat type, at least one tick. For 480 and 8
    // that is 240, so 480 becomes 720; for 1 and 16 the quotient is 0 and is raised to 1. With ppq
    // 2^30 the product 2^32 is capped at 4294967295 before the division. Notes sort by start, then
    // end, then id, hence n9, n3, n7.
    const Case cases[] = {
        {"no notes", {}, 480, 4, json::array({gap("tail-rest", 0, 960)}), 960, {}},
        {"touching notes",
         {note(1, 480, 960), note(2, 960, 1440)},
         480,
         4,
         json::array({gap("gap-0", 0, 480), gap("tail-rest", 1440, 1920)}),
         1920,
         {"n1", "n2"}},
        {"overlap keeps the cursor",
         {note(1, 0, 960), note(2, 480, 720)},
         480,
         4,
         json::array({gap("tail-rest", 960, 1440)}),
         1440,
         {"n1", "n2"}},
        {"gap named after the following note",
         {note(5, 960, 1200), note(4, 0, 480)},
         480,
         4,
         json::array({gap("gap-1", 480, 960), gap("tail-rest", 1200, 1680)}),
         1680,
         {"n4", "n5"}},
        {"same span by id",
         {note(7, 0, 480), note(3, 0, 480), note(9, 0, 240)},
         480,
         4,
         json::array({gap("tail-rest", 480, 960)}),
         960,
         {"n9", "n3", "n7"}},
        {"other channels ignored",
         {note(1, 0, 480), note(2, 480, 5000, 1)},
         480,
         4,
         json::array({gap("tail-rest", 480, 960)}),
         960,
         {"n1"}},
        {"six-eight", {note(1, 0, 480)}, 480, 8, json::array({gap("tail-rest", 480, 720)}), 720, {"n1"}},
        {"ppq 0, beat type 1", {}, 0, 1, json::array({gap("tail-rest", 0, 4)}), 4, {}},
        {"ppq 0, beat type 4", {}, 0, 4, json::array({gap("tail-rest", 0, 1)}), 1, {}},
        {"ppq 0, beat type 0", {}, 0, 0, json::array({gap("tail-rest", 0, 4)}), 4, {}},
        {"beat below one tick", {note(1, 0, 10)}, 1, 16, json::array({gap("tail-rest", 10, 11)}), 11, {"n1"}},
        {"ppq 2^30 takes the whole product",
         {note(1, 0, 100)},
         1u << 30,
         4,
         json::array({gap("tail-rest", 100, 100 + 4'294'967'295u / 4)}),
         100 + 4'294'967'295u / 4,
         {"n1"}},
        {"saturated end",
         {note(1, 100, near_max)},
         480,
         4,
         json::array({gap("gap-0", 0, 100), gap("tail-rest", near_max, 4'294'967'295u)}),
         4'294'967'295u,
         {"n1"}},
        {"end at the maximum leaves no tail",
         {note(1, 0, 4'294'967'295u)},
         480,
         4,
         json::array(),
         4'294'967'295u,
         {"n1"}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument score;
        score.ppq = c.ppq;
        score.time_beat_type = c.beat_type;
        score.notes = c.notes;
        const json track = track_json(score);
        EXPECT_EQ(track["gaps"], c.gaps) << c.name;
        // The extent starts at tick 0 even when the first note comes later, and ends where the
        // tail rest ends.
        EXPECT_EQ(track["extent"], (json{{"startTick", 0}, {"endTick", c.extent_end}})) << c.name;
        std::vector<std::string> ids;
        for (const json& n : track["notes"]) {
            ids.push_back(n["id"]);
        }
        EXPECT_EQ(ids, c.note_ids) << c.name;
        // A ppq of 0 is sent as 1, which is also the value the beat length in the zero cases is
        // built on.
        EXPECT_EQ(track["ppq"], std::max<std::uint32_t>(c.ppq, 1)) << c.name;
    }
}

// Whole notes are compared, so a key that should have been omitted fails the test just as a
// missing one does.
TEST(AuthoredTrack, NoteFieldsAndOmissions) {
    score::ScoreDocument score;
    score::Note plain = note(1, 0, 480);
    score::Note marked = note(2, 480, 960);
    marked.midi = 67;
    marked.lyric = "ma";
    marked.language_override = LanguageId::from("en");
    marked.slur = score::SlurEdge::Start;
    marked.accent = true;
    marked.dynamic = "mf";
    // Split at commas and trimmed, with the tab and the ideographic space U+3000 counting as
    // blank. The piece between the two commas is empty and dropped, leaving "a" and "b".
    marked.phoneme_override = " a ,\t, b\u3000";
    // The nudge and the boundary offsets are set to show that they stay out of the track: the
    // expected note has no key for them. They reach the package as timing edits when finalizing.
    marked.timing_nudge_ticks = 5;
    marked.timing_boundary_offsets = {3};
    // NaN and infinity have no JSON number, so both are expected as null. The float 0.1 is widened
    // to double, which is why 0.10000000149011612 is expected.
    marked.pitch_expression.points = {{0.25f, 0.1f}, {std::nanf(""), std::numeric_limits<float>::infinity()}};
    marked.pitch_expression.vibrato = score::VibratoSettings{30.0f, 5.5f, 0.1f, -0.0f};
    score::Note commas = note(3, 960, 1440);
    // Nothing but separators: the override is present but has no phones, so an empty array is
    // expected and not a missing key.
    commas.phoneme_override = " , ,";
    commas.slur = score::SlurEdge::Stop;
    commas.breath = commas.staccato = true;
    score.notes = {plain, marked, commas};

    const json track = track_json(score);
    // An unset lyric, language, slur, flag, dynamic or override leaves no key at all, while
    // pitchExpression is written even when it holds nothing.
    EXPECT_EQ(track["notes"][0], json::parse(R"({"id":"n1","startTick":0,"endTick":480,"pitch":60,
        "pitchExpression":{"points":[],"vibrato":null}})"));
    const json expected_marked = json::parse(R"({"id":"n2","startTick":480,"endTick":960,"pitch":67,
        "lyric":"ma","language":"en","slurs":["start"],
        "flags":{"accent":true,"breath":false,"staccato":false},"dynamic":"mf","phoneOverride":["a","b"],
        "pitchExpression":{"points":[{"position":0.25,"cents":0.10000000149011612},
                                     {"position":null,"cents":null}],
                           "vibrato":{"depth_cents":30.0,"rate_hz":5.5,"delay":0.10000000149011612,
                                      "fade_in":-0.0}}})");
    EXPECT_EQ(track["notes"][1], expected_marked);
    EXPECT_EQ(track["notes"][2]["phoneOverride"], json::array());
    EXPECT_EQ(track["notes"][2]["slurs"], json::array({"stop"}));
    // One set flag brings all three into the object, the unset ones as false.
    EXPECT_EQ(track["notes"][2]["flags"], json::parse(R"({"accent":false,"breath":true,"staccato":true})"));
    EXPECT_FALSE(track["notes"][1].contains("ties"));
    // Vibrato belongs inside pitchExpression, not on the note itself.
    EXPECT_FALSE(track["notes"][1].contains("vibrato"));
    EXPECT_FALSE(track.contains("extensions"));
}

TEST(AuthoredTrack, RouteTempoAndMeter) {
    score::ScoreDocument score;
    score.casts[2].language = LanguageId::from("vi");
    // The duplicate "vi" and the empty fallback are deliberate: the route keeps both, in order,
    // after the main language.
    score.casts[2].language_fallbacks = {LanguageId::from("en"), LanguageId::from("vi"),
                                         LanguageId::from("")};
    // With an empty map the single tempo_bpm supplies the entry at tick 0.
    score.tempo_map.clear();
    score.tempo_bpm = 95.5;
    // Zero beats and a zero beat type are each raised to 1 in the meter entry.
    score.time_beats = 0;
    score.time_beat_type = 0;
    // Channels count from 0 and track ids from 1, so channel 2 gives "voice-3" and takes its route
    // from casts[2].
    json track = track_json(score, 2);
    EXPECT_EQ(track["trackId"], "voice-3");
    EXPECT_EQ(track["schema"], "velmora.track/v2");
    EXPECT_EQ(track["languageRoute"], json::parse(R"(["vi","en","vi",""])"));
    EXPECT_EQ(track["tempoMap"], json::parse(R"([{"bpm":95.5,"tick":0}])"));
    EXPECT_EQ(track["meterMap"], json::parse(R"([{"beatType":1,"beats":1,"tick":0}])"));

    score.tempo_bpm = std::nan("");
    EXPECT_EQ(track_json(score)["tempoMap"], json::parse(R"([{"bpm":null,"tick":0}])"));

    // Entries come out sorted by tick with one per tick: at 960 the later 100 replaces 90, and at
    // 480 the 140 stands while -1 does not appear. Since the map has nothing at tick 0, an entry
    // of 120 is put there, although tempo_bpm is still NaN.
    score.tempo_map = {{960, 90.0}, {480, -1.0}, {960, 100.0}, {480, 140.0}};
    EXPECT_EQ(track_json(score)["tempoMap"],
              json::parse(R"([{"bpm":120.0,"tick":0},{"bpm":140.0,"tick":480},{"bpm":100.0,"tick":960}])"));

    // A score without casts: the default voice, "vi" alone.
    score.casts.clear();
    // Channel 5 has no cast to look up here, yet the track still gets a route.
    EXPECT_EQ(track_json(score, 5)["languageRoute"], json::parse(R"(["vi"])"));
}

// ---- random scores against the Python oracle ----------------------------------

json float_value(double value) {
    // The oracle must see which special value went in, but a JSON dump would turn all of them into
    // null. Naming them as strings keeps NaN and the two infinities apart.
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return value;
}

// Everything is drawn from one generator with a fixed seed, so a failing case comes back on the
// next run. Adding, removing or reordering a draw changes every case after it.
struct RandomScores {
    std::mt19937_64 rng{20261214};

    // Needs n above 0, as it divides by it. The result is in 0 to n - 1.
    std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(rng() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
    // Returns a reference into the argument, which is often a temporary vector. Callers must copy
    // or use the value within the same statement.
    template <class T> const T& pick(const std::vector<T>& values) { return values[below(values.size())]; }

    // One draw in eight each gives NaN, an infinity and negative zero; the other five give
    // ordinary values, negative ones included.
    float any_float() {
        switch (below(8)) {
        case 0:
            return std::nanf("");
        case 1:
            return chance(50) ? std::numeric_limits<float>::infinity()
                              : -std::numeric_limits<float>::infinity();
        case 2:
            return -0.0f;
        default:
            return std::uniform_real_distribution<float>(-1200.0f, 1200.0f)(rng);
        }
    }

    // Joins zero to five parts chosen to strain splitting and trimming: commas, several Unicode
    // blanks, the zero-width space U+200B, which Unicode does not class as white space, and
    // characters of up to four bytes. Parts are whole characters, so the text stays valid UTF-8.
    std::string text() {
        const std::vector<std::string> parts{
            "a",      "ma",  "\u1ea1",           " ",     ",", "\t", "\u3000", "\u00a0", "b",
            "\u2028", "x y", "\xf0\x9f\x8e\xb5", "\u200b"};
        std::string out;
        for (std::uint32_t i = below(6); i > 0; --i) {
            out += pick(parts);
        }
        return out;
    }

    // One draw in six lies within 3000 ticks of the 32-bit maximum to provoke saturation. Another
    // is a multiple of ppq from 0 to 3, which makes equal starts and touching notes likely.
    std::uint32_t tick(std::uint32_t ppq) {
        switch (below(6)) {
        case 0:
            return 4'294'967'295u - below(3000);
        case 1:
            return below(4) * std::max<std::uint32_t>(ppq, 1);
        default:
            return below(20000);
        }
    }

    // The score and its description for the oracle.
    std::pair<score::ScoreDocument, json> make() {
        score::ScoreDocument score;
        // The two values around 2^30 straddle the overflow of ppq * 4: 4294967292 still fits in 32
        // bits, 4294967296 does not.
        score.ppq = pick(std::vector<std::uint32_t>{480, 480, 0, 1, 960, (1u << 30) - 1, 1u << 30,
                                                    4'294'967'295u, below(100000)});
        score.time_beats = pick(std::vector<std::uint32_t>{4, 3, 0, 7, 4'294'967'295u});
        score.time_beat_type = pick(std::vector<std::uint32_t>{4, 8, 0, 1, 2, 16, 3, 4'294'967'295u});
        score.tempo_bpm = chance(10) ? std::nan("") : std::uniform_real_distribution<double>(20, 300)(rng);
        score.tempo_map.clear();
        for (std::uint32_t i = below(5); i > 0; --i) {
            // Mixes usable tempos with NaN, infinite, negative and zero ones, so that the handling
            // of bad entries is compared as well.
            const double bpm =
                pick(std::vector<double>{std::nan(""), std::numeric_limits<double>::infinity(), -60.0, 0.0,
                                         95.5, 120.0, std::uniform_real_distribution<double>(1, 400)(rng)});
            // Ticks are limited to 0, 480 and 960, so several entries often share a tick and the
            // map often lacks one at 0.
            score.tempo_map.push_back({below(3) * 480, bpm});
        }
        // Leaves zero to two casts while channels run from 0 to 2, so a voice may have no cast of
        // its own.
        if (chance(10)) {
            score.casts.resize(below(3));
        }
        for (auto& cast : score.casts) {
            cast.language = LanguageId::from(pick(std::vector<std::string>{"vi", "en", "ja", "", "VI"}));
            cast.language_fallbacks.clear();
            for (std::uint32_t i = below(3); i > 0; --i) {
                cast.language_fallbacks.push_back(
                    LanguageId::from(pick(std::vector<std::string>{"vi", "en", ""})));
            }
        }
        json notes = json::array();
        for (std::uint32_t i = below(12); i > 0; --i) {
            // Ids are unique because each i has its own block of a thousand: i = 3 gives 3001 to
            // 4000. As i counts down, notes are not added in id order.
            score::Note n = note(rng() % 1000 + 1 + i * 1000, 0, 0, static_cast<std::uint8_t>(below(3)));
            n.start_tick = tick(score.ppq);
            // Most notes last 0 to 1999 ticks, summed in 64 bits and capped so that the end cannot
            // wrap. The rest take an unrelated tick as their end, which may lie before the start.
            n.end_tick = chance(80) ? std::min<std::uint64_t>(std::uint64_t{n.start_tick} + below(2000),
                                                              4'294'967'295u)
                                    : tick(score.ppq);
            n.midi = static_cast<std::uint8_t>(below(128));
            if (chance(70)) {
                n.lyric = text();
            }
            if (chance(30)) {
                n.language_override = LanguageId::from(pick(std::vector<std::string>{"en", "vi", ""}));
            }
            if (chance(40)) {
                n.phoneme_override = text();
            }
            if (chance(30)) {
                n.slur = chance(50) ? score::SlurEdge::Start : score::SlurEdge::Stop;
            }
            n.breath = chance(20);
            n.accent = chance(20);
            n.staccato = chance(20);
            if (chance(30)) {
                // The empty string is a case of its own: a dynamic that is set but blank, as
                // opposed to one that is absent.
                n.dynamic = pick(std::vector<std::string>{"p", "mf", ""});
            }
            for (std::uint32_t k = below(4); k > 0; --k) {
                n.pitch_expression.points.push_back({any_float(), any_float()});
            }
            if (chance(40)) {
                n.pitch_expression.vibrato =
                    score::VibratoSettings{any_float(), any_float(), any_float(), any_float()};
            }
            json points = json::array();
            for (const auto& p : n.pitch_expression.points) {
                points.push_back({float_value(p.position), float_value(p.cents)});
            }
            json vibrato = nullptr;
            if (const auto& v = n.pitch_expression.vibrato) {
                vibrato = {float_value(v->depth_cents), float_value(v->rate_hz), float_value(v->delay),
                           float_value(v->fade_in)};
            }
            // Absent text becomes null and empty text stays "", so the oracle can tell the two
            // apart.
            const auto optional_text = [](const std::optional<std::string>& t) {
                return t ? json(*t) : json();
            };
            notes.push_back(
                {{"id", n.id.value},
                 {"start", n.start_tick},
                 {"end", n.end_tick},
                 {"midi", n.midi},
                 {"channel", n.channel.value},
                 {"lyric", optional_text(n.lyric)},
                 {"language", n.language_override ? json(n.language_override->text()) : json()},
                 {"override", optional_text(n.phoneme_override)},
                 {"slur", n.slur ? json(*n.slur == score::SlurEdge::Start ? "start" : "stop") : json()},
                 {"breath", n.breath},
                 {"accent", n.accent},
                 {"staccato", n.staccato},
                 {"dynamic", optional_text(n.dynamic)},
                 {"points", points},
                 {"vibrato", vibrato}});
            // Moved last, since the description above still reads the note's fields.
            score.notes.push_back(std::move(n));
        }
        json tempo = json::array();
        for (const auto& p : score.tempo_map) {
            tempo.push_back({p.tick, float_value(p.bpm)});
        }
        json casts = json::array();
        for (const auto& cast : score.casts) {
            json fallbacks = json::array();
            for (const auto& f : cast.language_fallbacks) {
                fallbacks.push_back(f.text());
            }
            casts.push_back({cast.language.text(), fallbacks});
        }
        // The default voice is spelled out for the oracle, while the score itself keeps its empty
        // list.
        if (score.casts.empty()) {
            casts.push_back({"vi", json::array()});
        }
        json description = {{"ppq", score.ppq},
                            {"tempo_bpm", float_value(score.tempo_bpm)},
                            {"tempo_map", tempo},
                            {"time_beats", score.time_beats},
                            {"time_beat_type", score.time_beat_type},
                            {"casts", casts},
                            {"notes", notes}};
        return {std::move(score), std::move(description)};
    }
};

// The editor's requests for all cases are written to one file, and the Python script derives each
// track again from the score's description and compares.
TEST(AuthoredTrack, RandomScoresAgreeWithPythonOracle) {
    RandomScores random;
    json cases = json::array();
    for (int i = 0; i < 400; ++i) {
        auto [score, description] = random.make();
        // Drawn from the same range as the notes' channels, so the chosen voice may have some, all
        // or none of the notes.
        const auto channel = static_cast<std::uint8_t>(random.below(3));
        const auto track = authored_track_from_score(score, score::MidiChannel(channel));
        auto text = plugin_protocol::serialize_request(plan_request({}, track));
        ASSERT_TRUE(text) << text.error().text();
        // The request is stored as text, so the oracle parses exactly what the editor wrote.
        cases.push_back({{"score", description}, {"channel", channel}, {"request", *text}});
    }
    test_support::TempDir temp("authored-track-oracle");
    const auto input = temp / "cases.json";
    test_support::write_file(input, cases.dump());
    const auto oracle =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/surface/dravito/tests/authored_track_oracle.py";
    const auto result = test_support::run({test_support::kPython3, oracle.string(), input.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // The count repeats the loop's 400, so the two have to change together. On a mismatch the
    // script's output is shown, cut to 4000 characters.
    EXPECT_EQ(result.out, "ok 400\n") << result.out.substr(0, 4000);
}

} // namespace
} // namespace editor::surface::dravito
