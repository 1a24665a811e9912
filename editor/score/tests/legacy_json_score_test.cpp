// The legacy JSON score reader: forms, defaults, messages and positions.
#include "editor/score/legacy_json_score.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace editor::score {
namespace {

// This text is 95 bytes long, and the expected columns below count on that: with " x" appended,
// the stray x stands at column 97.
const std::string kSmallest =
    R"({"name":"x","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"notes":[],"next_id":1})";

// The smallest document with further members before "notes".
std::string legacy_score_with(std::string_view members) {
    // The fixed part leaves out "notes", so each caller passes its own. It is 84 bytes long, which
    // puts the first byte of the members at column 85; changing anything here shifts the columns
    // expected in the message table.
    return R"({"name":"x","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"next_id":1,)" +
           std::string(members) + "}";
}

// The object is left open on purpose, so that more members can follow before the closing brace is
// added.
const std::string kNote =
    R"({"id":1,"start_tick":0,"end_tick":480,"midi":60,"breath":false,"accent":false,"staccato":false)";

// A document with one note: kNote's members plus `extra`.
std::string legacy_note_with(std::string_view extra) {
    // The extra text has to begin with a comma when it is not empty. Its first byte falls at
    // column 188: 84 bytes of fixed document, 9 of "notes":[ and 94 of the note come before it.
    // For ,"channel":300 the number therefore ends at column 201, as the table expects.
    return legacy_score_with(R"("notes":[)" + kNote + std::string(extra) + "}]");
}

// A failed read is reported with its message and the text, then an empty document is returned so
// that the calling test can go on. Callers that index into a list have to check its size first.
ScoreDocument legacy_read_ok(std::string_view text) {
    auto read = score_from_json_str(text);
    EXPECT_TRUE(read) << read.error().text() << "\n" << text;
    return read ? *read : ScoreDocument{};
}

// The placeholder returned for a successful read matches no expected message, so a text that
// wrongly reads also fails the caller's comparison.
std::string legacy_error_of(std::string_view text) {
    auto read = score_from_json_str(text);
    EXPECT_FALSE(read) << text;
    return read ? std::string("<read>") : read.error().text();
}

// Covers members that are left out, which take defaults, and lists that are given but empty, which
// must not be filled with those same defaults.
TEST(LegacyJsonScore, SmallestDocumentTakesTheDefaults) {
    const ScoreDocument score = legacy_read_ok(kSmallest);
    EXPECT_EQ(score.name, "x");
    EXPECT_EQ(score.tempo_bpm, 120.0);
    EXPECT_EQ(score.tempo_map, default_tempo_map());
    EXPECT_EQ(score.active_channel.value, 0);
    EXPECT_EQ(score.casts, default_casts());
    EXPECT_EQ(score.meta, ScoreMeta{});
    EXPECT_TRUE(score.notes.empty());

    // Empty lists given stay empty.
    const ScoreDocument empty = legacy_read_ok(legacy_score_with(R"("notes":[],"tempo_map":[],"casts":[])"));
    // An absent tempo map gave the default point above, whereas an explicit empty list is kept, so
    // the reader has to tell absent from empty.
    EXPECT_TRUE(empty.tempo_map.empty());
    EXPECT_TRUE(empty.casts.empty());
}

// Records may come as objects or as arrays in field order, and both forms may be mixed within one
// list. Trailing array entries and object members that are left out take their defaults where the
// field has one.
TEST(LegacyJsonScore, ObjectAndArrayFormsOfRecords) {
    // The note as an array of its 16 fields; a voice as {} and as [].
    const ScoreDocument score = legacy_read_ok(legacy_score_with(
        R"("notes":[[3,0,480,62,20,"la",null,"ja",-30,[12,-8],{"Stop":null},false,true,false,null,)"
        R"({"points":[[0.5,-30]],"vibrato":{}}]],"casts":[{},[],{"name":"A","language_fallbacks":["en"]}],)"
        R"("meta":["c"],"tempo_map":[[0,97.5],{"bpm":140,"tick":960,"ignored":[1]}])"));
    // Stops the test here if the note is missing, because the next line takes a reference to the
    // first element.
    ASSERT_EQ(score.notes.size(), 1u);
    const Note& note = score.notes[0];
    // The array is read by position: id is entry 1, midi entry 4, channel entry 5 and accent entry
    // 13. The neighbours of accent are false, so a shift by one place would show.
    EXPECT_EQ(note.id, NoteId{3});
    EXPECT_EQ(note.midi, 62);
    EXPECT_EQ(note.channel.value, 20); // limiting it is normalisation's
    EXPECT_EQ(note.lyric, "la");
    EXPECT_FALSE(note.phoneme_override);
    EXPECT_EQ(note.language_override, LanguageId::from("ja"));
    EXPECT_EQ(note.timing_nudge_ticks, -30);
    EXPECT_EQ(note.timing_boundary_offsets, (std::vector<std::int32_t>{12, -8}));
    EXPECT_EQ(note.slur, SlurEdge::Stop);
    EXPECT_TRUE(note.accent);
    EXPECT_EQ(note.pitch_expression.points, (std::vector<PitchPoint>{{0.5f, -30.0f}}));
    // An empty vibrato object is still a vibrato, with field defaults that are not all zero: the
    // rate is 5.5 and the fade-in 0.15.
    EXPECT_EQ(note.pitch_expression.vibrato,
              (VibratoSettings{.depth_cents = 0.0f, .rate_hz = 5.5f, .delay = 0.0f, .fade_in = 0.15f}));
    // An empty object and an empty array must both give a voice made wholly of defaults.
    ASSERT_EQ(score.casts.size(), 3u);
    EXPECT_EQ(score.casts[0], VocalCast{});
    EXPECT_EQ(score.casts[1], VocalCast{});
    EXPECT_EQ(score.casts[2].name, "A");
    EXPECT_EQ(score.casts[2].language_fallbacks, (std::vector{LanguageId::from("en")}));
    EXPECT_EQ(score.meta.comments, "c");
    // The meta array has a single entry, so this field comes from its default.
    EXPECT_EQ(score.meta.stem_export_template, "{{project}} - {{channel}}.wav");
    // The first point is an array with the tick before the bpm; the second is an object with its
    // members in the other order and an unknown one that is skipped.
    EXPECT_EQ(score.tempo_map, (std::vector<TempoPoint>{{0, 97.5}, {960, 140.0}}));

    // Object notes leave the optional fields out; "Start" as a plain string.
    const ScoreDocument object =
        legacy_read_ok(legacy_note_with(R"(,"slur":"Start","unknown":{"deep":[[[]]]},"unknown":1)"));
    // The unknown member appears twice without an error, unlike a known field, whose repetition is
    // refused in the message table.
    EXPECT_FALSE(object.notes.at(0).lyric);
    EXPECT_FALSE(object.notes.at(0).dynamic);
    EXPECT_EQ(object.notes.at(0).slur, SlurEdge::Start);
}

// Plug-in parameters are free-form JSON, so the reader has to keep each value's kind and nesting
// instead of forcing it into a field type.
TEST(LegacyJsonScore, PluginParametersKeepTheirJsonKinds) {
    const ScoreDocument score = legacy_read_ok(legacy_score_with(
        R"("notes":[],"casts":[{"plugin_parameters":{"p":{"f":1.0,"i":1,"n":-2,"s":"x","z":null,"a":[1,{"k":true}],"i":7}}}])"));
    const auto& p = score.casts.at(0).plugin_parameters.at("p");
    // The kind is asked for directly because nlohmann compares 1.0 and 1 as equal, so an equality
    // check could miss a float that was turned into an integer.
    EXPECT_TRUE(p.at("f").value.is_number_float());
    EXPECT_TRUE(p.at("n").value.is_number_integer());
    EXPECT_EQ(p.at("i"), base::JsonValue{7}); // the later member wins
    EXPECT_TRUE(p.at("z").value.is_null());
    EXPECT_EQ(p.at("a"), base::JsonValue{nlohmann::json::parse(R"([1,{"k":true}])")});
}

// Pins the exact wording and position of each error. Lines count from 1, while the column is the
// number of bytes read on that line, so an empty text fails at column 0.
TEST(LegacyJsonScore, MessagesAndPositions) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The position is where reading stopped, which is often the end of the offending token: in
    // {"ppq":1,"ppq":2} the second key closes at column 14. A byte order mark is not skipped, so
    // it fails at column 1. Type errors show the parsed value, which is why 4.8e2 is reported as
    // 480.0.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"{}", "missing field `name` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct ScoreDocument with 11 elements at line 1 column 2"},
        {R"(["x", 480, 120])",
         "invalid length 4, expected struct ScoreDocument with 11 elements at line 1 column 15"},
        {kSmallest + " x", "trailing characters at line 1 column 97"},
        {kSmallest + "\n" + kSmallest, "trailing characters at line 2 column 1"},
        {"5", "invalid type: integer `5`, expected struct ScoreDocument at line 1 column 1"},
        {"null", "invalid type: null, expected struct ScoreDocument at line 1 column 4"},
        {"\xEF\xBB\xBF" + kSmallest, "expected value at line 1 column 1"},
        {R"({"ppq":1,"ppq":2})", "duplicate field `ppq` at line 1 column 14"},
        {legacy_score_with(R"("notes":[{"lyric":null,"lyric":"x"}])"),
         "duplicate field `lyric` at line 1 column 114"},
        {legacy_note_with(R"(,"channel":300)"),
         "invalid value: integer `300`, expected u8 at line 1 column 201"},
        {legacy_note_with(R"(,"channel":null)"), "invalid type: null, expected u8 at line 1 column 202"},
        {R"({"name":"x","ppq":480.0})",
         "invalid type: floating point `480.0`, expected u32 at line 1 column 23"},
        {R"({"name":"x","ppq":4.8e2})",
         "invalid type: floating point `480.0`, expected u32 at line 1 column 23"},
        {R"({"name":"x","ppq":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"name":"x","ppq":1,"tempo_bpm":1e999})", "number out of range at line 1 column 37"},
        {R"({"name":"x","ppq":01})", "invalid number at line 1 column 20"},
        {R"({"name":"x","ppq":+1})", "expected value at line 1 column 19"},
        {R"({"name":7})", "invalid type: integer `7`, expected a string at line 1 column 9"},
        {R"({"name":"a\qb"})", "invalid escape at line 1 column 12"},
        {"{\"name\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {R"({"name":"\ud800"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"name":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"name":"x",})", "trailing comma at line 1 column 13"},
        {R"({"name" "x"})", "expected `:` at line 1 column 9"},
        {R"({"name":"x" "ppq":1})", "expected `,` or `}` at line 1 column 13"},
        {R"({name:"x"})", "key must be a string at line 1 column 2"},
        {legacy_note_with(R"(,"timing_boundary_offsets":[1 2])"), "expected `,` or `]` at line 1 column 218"},
        {R"({"name":"x","notes":tru})", "expected ident at line 1 column 24"},
        {R"({"name":"x","notes":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
        {R"({"name":"x")", "EOF while parsing an object at line 1 column 11"},
        {R"({"name":"x","notes":[)", "EOF while parsing a list at line 1 column 21"},
        {R"({"name":"x)", "EOF while parsing a string at line 1 column 10"},
        {legacy_note_with(R"(,"slur":"start")"),
         "unknown variant `start`, expected `Start` or `Stop` at line 1 column 202"},
        {legacy_note_with(R"(,"slur":{"Stop":1})"),
         "invalid type: integer `1`, expected unit at line 1 column 204"},
        {legacy_note_with(R"(,"slur":1)"), "expected value at line 1 column 196"},
        {legacy_note_with(R"(,"slur":{})"), "expected value at line 1 column 197"},
        {legacy_score_with(R"("notes":[[1,0,480,60,0]])"),
         "invalid length 5, expected struct Note with 16 elements at line 1 column 107"},
        {legacy_score_with(
             R"("notes":[[1,0,480,60,0,null,null,null,0,[],null,false,false,false,null,{},1]])"),
         "trailing characters at line 1 column 159"},
        {legacy_score_with(R"("notes":[],"casts":[{"plugin_parameters":[]}])"),
         "invalid type: sequence, expected a map at line 1 column 125"},
        {legacy_score_with(
             R"("notes":[{"id":1,"start_tick":0,"end_tick":1,"midi":1,"breath":true,"accent":true}])"),
         "missing field `staccato` at line 1 column 166"},
        {legacy_score_with(R"("notes":[],"meta":{"comments":1})"),
         "invalid type: integer `1`, expected a string at line 1 column 115"},
    };
    // The text is added to each failure because the rows have no names of their own.
    for (const Case& c : cases) {
        EXPECT_EQ(legacy_error_of(c.text), c.error) << c.text;
    }
}

TEST(LegacyJsonScore, NestingLimitsAndSkippedMembers) {
    // A skipped member may nest to any depth; a malformed one still fails.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // With 100000 levels, a skip that made one nested call per level could exhaust the stack.
    EXPECT_EQ(legacy_read_ok(legacy_score_with(R"("notes":[],"junk":)" + deep)).name, "x");
    // Only the failure matters here, so the check is that the placeholder for a successful read
    // did not come back.
    EXPECT_NE(legacy_error_of(legacy_score_with(R"("notes":[],"junk":[1,}])")), "<read>");

    // Parameter values count levels: the document, casts list, voice,
    // parameter table and package object are 5 open levels, so a value of
    // 122 nested arrays still reads and one of 123 opens the 128th.
    auto with_value_depth = [](int depth) {
        // The trailing braces and bracket close the package, the parameter table, the voice and
        // the casts list; the helper adds the brace that closes the document.
        return legacy_score_with(R"("notes":[],"casts":[{"plugin_parameters":{"p":{"k":)" +
                                 std::string(depth, '[') + std::string(depth, ']') + "}}}]");
    };
    EXPECT_TRUE(score_from_json_str(with_value_depth(122)));
    const std::string error = legacy_error_of(with_value_depth(123));
    // Only the start of the message is compared, which leaves the column open.
    EXPECT_TRUE(error.starts_with("recursion limit exceeded at line 1 column ")) << error;
}

// The results are discarded, since a changed text may still be valid. The loops pass as long as no
// input crashes the reader or lets an exception escape.
TEST(LegacyJsonScore, HostileInputFailsCleanly) {
    // The fixed seed makes each run use the same inputs, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 199, so an empty text can occur as well.
        std::string text(random() % 200, '\0');
        for (char& c : text) {
            c = static_cast<char>(random());
        }
        (void)score_from_json_str(text);
    }
    // The slur and the pitch curve are included so that the edits also reach the readers of
    // variants and nested lists.
    const std::string valid =
        legacy_note_with(R"(,"slur":{"Stop":null},"pitch_expression":{"points":[[0,1]]})");
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        // The bound is drawn again before each pass: the first edit always happens, a second
        // follows in about 3 of 4 cases, a third in half of those and a fourth in a quarter of
        // those. A text therefore takes one to four edits.
        for (int e = 0; e < 1 + static_cast<int>(random() % 4); ++e) {
            const std::size_t at = random() % text.size();
            if (random() % 2 == 0) {
                // The literal holds 16 characters, mostly JSON punctuation and pieces of numbers
                // and keywords, so the remainder never picks its terminating zero.
                text[at] = "{}[],:\"0-e.ntfx\\"[random() % 16];
            } else {
                text.erase(at, 1);
            }
            // The next edit takes a remainder by the size, so the text must not become empty.
            if (text.empty()) {
                text = "{";
            }
        }
        (void)score_from_json_str(text);
    }
    // This number is too large even for an unsigned 64-bit integer.
    EXPECT_FALSE(score_from_json_str(R"({"name":"x","ppq":184467440737095516160000})"));
    EXPECT_FALSE(score_from_json_str(std::string(200, '{')));
}

} // namespace
} // namespace editor::score
