/*
 * Checks how JSON becomes records along two paths: straight from text, where an error carries a
 * line and a column, and from already parsed nlohmann values, where it carries a message alone.
 * Small helpers build a valid document and splice in the piece under test. Decoding a document
 * runs through the local read_value overload, which receives field indexes from the record reader
 * and passes each value on to the overload for its type; notes and points come from the shared
 * fixtures. Further tests cover nesting depth, memory limits and damaged input. Messages are
 * compared as exact strings, so a change of wording in the readers shows up here.
 */
#include "base/json_reader.h"

#include "base/tests/record_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A record with the field table of the legacy score: eleven fields, some
// with defaults, so that array-form lengths come out as in real documents.
struct Score {
    std::string name;
    std::uint32_t ppq = 0;
    double tempo_bpm = 0;
    // This initializer is the default itself: when the member is absent nothing is read into it
    // and the one point stays, while a given list replaces it.
    std::vector<fixtures::PitchPoint> tempo_map{{0, 120}};
    std::uint32_t time_beats = 0;
    std::uint32_t time_beat_type = 0;
    std::uint8_t active_channel = 0;
    std::vector<base::JsonValue> casts;
    std::map<std::string, base::JsonValue> meta;
    std::vector<fixtures::Note> notes;
    std::uint64_t next_id = 0;
};

// The order matters twice: it fixes the positions of the array form, and the index of an entry is
// what read_value switches on, so moving or inserting an entry means renumbering the cases there.
// Fields marked Default may be absent; `name` is not marked, so `{}` is refused for lacking it.
// Messages print type_name, which is why they say ScoreDocument and not Score.
const base::RecordDescription kScoreDocument{
    .type_name = "ScoreDocument",
    .fields =
        {
            {.name = "name"},
            {.name = "ppq"},
            {.name = "tempo_bpm"},
            {.name = "tempo_map", .presence = base::FieldPresence::Default},
            {.name = "time_beats"},
            {.name = "time_beat_type"},
            {.name = "active_channel", .presence = base::FieldPresence::Default},
            {.name = "casts", .presence = base::FieldPresence::Default},
            {.name = "meta", .presence = base::FieldPresence::Default},
            {.name = "notes"},
            {.name = "next_id"},
        },
};

// The record reader finds the field, by name or by position, and calls the lambda with its index;
// the lambda then reads the one value that comes next. The overload has to live in the namespace
// of Score, where argument-dependent lookup finds it from inside base.
template <class Reader> typename Reader::Status read_value(Reader& r, Score& s) {
    return base::read_record(r, kScoreDocument, [&](std::size_t field) -> typename Reader::Status {
        switch (field) {
        case 0:
            return read_value(r, s.name);
        case 1:
            return read_value(r, s.ppq);
        case 2:
            return read_value(r, s.tempo_bpm);
        case 3:
            return read_value(r, s.tempo_map);
        case 4:
            return read_value(r, s.time_beats);
        case 5:
            return read_value(r, s.time_beat_type);
        case 6:
            return read_value(r, s.active_channel);
        case 7:
            return read_value(r, s.casts);
        case 8:
            return read_value(r, s.meta);
        case 9:
            return read_value(r, s.notes);
        // Stands for index 10, next_id. A field added to the table without a case of its own would
        // end up here too and be read into next_id.
        default:
            return read_value(r, s.next_id);
        }
    });
}

// Leaves out exactly the four Default fields. The brace must stay the first character, because
// tests add members in front by writing their own `{...,` and appending substr(1).
const std::string kSmallest =
    R"({"name":"x","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"notes":[],"next_id":1})";

// Gives "ok" for a document that was read, so a row that is accepted by mistake fails its
// comparison with a readable value.
std::string score_error(std::string_view text) {
    auto score = base::from_json_text<Score>(text);
    return score ? std::string("ok") : score.error().text();
}

// The fields a score needs are all present, which leaves the note as the source of an error. The
// argument is pasted in as it is, so it may be malformed, or hold several notes separated by
// commas.
std::string with_note(std::string_view note) {
    return R"({"name":"x","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"next_id":1,"notes":[)" +
           std::string(note) + "]}";
}

// Kept without braces so that note_with can append to it. Naming one of these members again makes
// a duplicate.
const char* const kNoteFields = R"("id":1,"start_tick":0,"midi":60,"breath":false)";

// `more` must hold at least one member, since the comma before it is written regardless.
std::string note_with(std::string_view more) {
    return with_note("{" + std::string(kNoteFields) + "," + std::string(more) + "}");
}

TEST(JsonTextReader, SmallestDocumentTakesDefaults) {
    auto score = base::from_json_text<Score>(kSmallest);
    ASSERT_TRUE(score) << score.error().text();
    // The text holds the integer 120, which a floating-point field accepts; the reverse, 480.0 for
    // an integer field, is an error in the next test.
    EXPECT_EQ(score->tempo_bpm, 120.0);
    EXPECT_EQ(score->tempo_map.size(), 1u); // the default
    EXPECT_TRUE(score->notes.empty());
    // substr(1) drops the opening brace, giving `{"tempo_map":[],"name":"x",...`.
    auto empty_map = base::from_json_text<Score>(R"({"tempo_map":[],)" + kSmallest.substr(1));
    ASSERT_TRUE(empty_map);
    EXPECT_TRUE(empty_map->tempo_map.empty()); // given empty: not the default
}

TEST(JsonTextReader, DocumentErrors) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A duplicate is reported once its key is read, before its value: `{"ppq":1,"ppq" :[` names
    // the duplicate and not the unfinished list. For the array form, the length in the message is
    // the index of the first required field without an element. `["x", 480, 120]` fills 0 to 2,
    // tempo_map at 3 has a default, time_beats at 4 has none, so the message says 4 and not 3.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"{}", "missing field `name` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct ScoreDocument with 11 elements at line 1 column 2"},
        {R"(["x", 480, 120])",
         "invalid length 4, expected struct ScoreDocument with 11 elements at line 1 column 15"},
        {kSmallest + " x", "trailing characters at line 1 column " + std::to_string(kSmallest.size() + 2)},
        {kSmallest + "\n" + kSmallest, "trailing characters at line 2 column 1"},
        {"5", "invalid type: integer `5`, expected struct ScoreDocument at line 1 column 1"},
        {"null", "invalid type: null, expected struct ScoreDocument at line 1 column 4"},
        {"\"s\\\"q\"", "invalid type: string \"s\\\"q\", expected struct ScoreDocument at line 1 column 6"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"(name: \"x\")", "expected value at line 1 column 1"},
        {"Doc(name: \"x\")", "expected value at line 1 column 1"},
        {R"({"ppq":1,"ppq":2})", "duplicate field `ppq` at line 1 column 14"},
        {R"({"ppq":1,"ppq" :[)", "duplicate field `ppq` at line 1 column 15"},
        {R"({"ppq":480.0})", "invalid type: floating point `480.0`, expected u32 at line 1 column 12"},
        {R"({"ppq":4.8e2})", "invalid type: floating point `480.0`, expected u32 at line 1 column 12"},
        {R"({"ppq":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
        {R"({"ppq":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"ppq":"480"})", "invalid type: string \"480\", expected u32 at line 1 column 12"},
        {R"({"ppq":[1]})", "invalid type: sequence, expected u32 at line 1 column 7"},
        {R"({"ppq":{}})", "invalid type: map, expected u32 at line 1 column 7"},
        {R"({"tempo_bpm":1e400})", "number out of range at line 1 column 18"},
        {R"({"tempo_bpm":01})", "invalid number at line 1 column 15"},
        {R"({"tempo_bpm":1.})", "invalid number at line 1 column 16"},
        {R"({"tempo_bpm":-})", "invalid number at line 1 column 15"},
        {R"({"tempo_bpm":1e})", "invalid number at line 1 column 16"},
        {R"({"tempo_bpm":+1})", "expected value at line 1 column 14"},
        {R"({"tempo_bpm":nul})", "expected ident at line 1 column 17"},
        {R"({"tempo_bpm":tru)", "EOF while parsing a value at line 1 column 16"},
        {R"({"tempo_bpm":NaN})", "expected value at line 1 column 14"},
        {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
        {"{\"name\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {R"({"name":"\q"})", "invalid escape at line 1 column 11"},
        {R"({"name":"\u12g4"})", "invalid escape at line 1 column 14"},
        {R"({"name":"\ud800"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"name":"\ud800\n"})", "unexpected end of hex escape at line 1 column 17"},
        {R"({"name":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"name":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {R"({"name":"x",})", "trailing comma at line 1 column 13"},
        {R"({"name":"x" "ppq":1})", "expected `,` or `}` at line 1 column 13"},
        {R"({"name" "x"})", "expected `:` at line 1 column 9"},
        {R"({name:"x"})", "key must be a string at line 1 column 2"},
        {R"({"name":"x")", "EOF while parsing an object at line 1 column 11"},
        {R"({"name":)", "EOF while parsing a value at line 1 column 8"},
        {R"({)", "EOF while parsing an object at line 1 column 1"},
        {R"({"name":"x","notes":[)", "EOF while parsing a list at line 1 column 21"},
        {R"({"name":"x","notes":[{"id":1,"start_tick":0,"midi":1,"breath":true} 5])",
         "expected `,` or `]` at line 1 column 69"},
        {R"({"name":"x","notes":[{"id":1,"start_tick":0,"midi":1,"breath":true},])",
         "trailing comma at line 1 column 69"},
        {R"({"notes":5})", "invalid type: integer `5`, expected a sequence at line 1 column 10"},
        {R"({"meta":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
        // Member keys and their colons: in maps, and in values skipped under unknown fields.
        {R"({"meta":{"a" 1}})", "expected `:` at line 1 column 14"},
        {R"({"meta":{1:2}})", "key must be a string at line 1 column 10"},
        {R"({"meta":{"a")", "EOF while parsing an object at line 1 column 12"},
        {R"({"unknown":{"a" 1}})", "expected `:` at line 1 column 17"},
        {R"({"unknown":{"a":1,2:3}})", "key must be a string at line 1 column 19"},
        {R"({"unknown":{"a")", "EOF while parsing an object at line 1 column 15"},
        {R"({"notes":[{"slur":{"Stop")", "EOF while parsing an object at line 1 column 25"},
        {R"({"notes":[{"slur":{)", "EOF while parsing an object at line 1 column 19"},
        {R"({"unknown":{"a":[1,2,{"b":null}],"c":"d"},"unknown":[[[[]]]],"name":"x","ppq":1,"tempo_bpm":1,)"
         R"("time_beats":1,"time_beat_type":1,"notes":[],"next_id":1, "zz": [1,}])",
         "expected value at line 1 column 162"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(score_error(c.text), c.error) << c.text;
    }
}

TEST(JsonTextReader, NoteErrors) {
    struct Case {
        std::string text;
        // Compared without the position, so the rows do not depend on the length of the text that
        // with_note puts around the note.
        std::string message;
    };
    // `midi` given as 300 through note_with is a duplicate before its range is looked at, so the
    // range row has to spell out the whole note. `start` is another name for start_tick, and
    // giving both counts as a duplicate. A note in array form has ten positions: an eleventh
    // element is "trailing characters" here, whereas the value reader below reports a length.
    const Case cases[] = {
        {note_with(R"("slur":"start")"), "unknown variant `start`, expected `Start` or `Stop`"},
        {note_with(R"("slur":{"Stop":1})"), "invalid type: integer `1`, expected unit"},
        {note_with(R"("slur":1)"), "expected value"},
        {note_with(R"("slur":{})"), "expected value"},
        {note_with(R"("slur":{"Stop":null,"Start":null})"), "expected value"},
        {note_with(R"("slur":{"Stop" null})"), "expected `:`"},
        {note_with(R"("slur":{ 1:null})"), "expected value"},
        {note_with(R"("slur":{"stop":null})"), "unknown variant `stop`, expected `Start` or `Stop`"},
        {note_with(R"("midi":300)"), "duplicate field `midi`"},
        {with_note(R"({"id":1,"start_tick":0,"midi":300,"breath":false})"),
         "invalid value: integer `300`, expected u8"},
        {with_note(R"({"id":1,"start_tick":0,"midi":null,"breath":false})"),
         "invalid type: null, expected u8"},
        {with_note(R"({"id":1,"start":0,"start_tick":0})"), "duplicate field `start_tick`"},
        {with_note(R"({"id":1,"start_tick":0,"breath":false})"), "missing field `midi`"},
        {with_note(R"([1, 0, 60, null, null])"), "invalid length 5, expected struct Note with 10 elements"},
        {with_note(R"([1, 0, 60, null, null, true, [], [], [0,0,0,1], 0, 17])"), "trailing characters"},
        {with_note(R"([1, 0, 60, null, null, true, [], [], [0,0,0,1], 0,])"), "trailing comma"},
        {note_with(R"("easing":[1,2,3])"), "invalid length 3, expected an array of length 4"},
        {note_with(R"("easing":[1,2,3,4,5])"), "trailing characters"},
        {note_with(R"("easing":{})"), "invalid type: map, expected an array of length 4"},
        {with_note(R"("note")"), "invalid type: string \"note\", expected struct Note"},
        {note_with(R"("points":[[1]])"), "invalid length 1, expected struct PitchPoint with 2 elements"},
    };
    for (const Case& c : cases) {
        auto score = base::from_json_text<Score>(c.text);
        ASSERT_FALSE(score) << c.text;
        EXPECT_EQ(score.error().message, c.message) << c.text;
    }
}

TEST(JsonTextReader, AcceptedNoteForms) {
    // The first note is an object with unknown members at two levels, the second an array that
    // stops after six of its ten positions.
    auto score = base::from_json_text<Score>(with_note(
        R"({"id":18446744073709551615,"start":7,"midi":255,"breath":true,"slur":{"Stop":null},)"
        R"("lyric":"l\u00e9\ud83c\udfb5","offsets":[-2147483648,2147483647],"points":[[0.5,-30],)"
        R"({"cents":1,"position":2,"x":[[[[]]]]}],"easing":[1,2,3,4.5],"unknown":{"deep":[[[{}]]]}},)"
        R"([1,0,60,null,"Start",false])"));
    ASSERT_TRUE(score) << score.error().text();
    const fixtures::Note& a = score->notes.at(0);
    EXPECT_EQ(a.id.value, 18446744073709551615u);
    EXPECT_EQ(a.start_tick, 7u);
    EXPECT_EQ(a.slur, fixtures::SlurEdge::Stop);
    // The two escapes form one character: 0xD83C gives 0x3C << 10 = 0xF000, 0xDFB5 gives 0x3B5,
    // and with 0x10000 added the sum is 0x1F3B5.
    EXPECT_EQ(a.lyric, "l\u00e9\U0001F3B5");
    EXPECT_EQ(a.offsets, (std::vector<std::int32_t>{INT32_MIN, INT32_MAX}));
    // The first point is an array, position before cents. The second names cents first, so reading
    // it by order instead of by name would give {1, 2}.
    EXPECT_EQ(a.points, (std::vector<fixtures::PitchPoint>{{0.5f, -30.f}, {2.f, 1.f}}));
    EXPECT_EQ(a.easing, (std::array<float, 4>{1, 2, 3, 4.5f}));
    const fixtures::Note& b = score->notes.at(1);
    EXPECT_EQ(b.slur, fixtures::SlurEdge::Start);
    EXPECT_FALSE(b.lyric);
    // The array ended before this field, so the fixture's own initializer remains.
    EXPECT_EQ(b.easing, (std::array<float, 4>{0, 0, 0.58f, 1})); // default kept
}

// Records, lists and values count levels, at most 127 open at once;
// skipped values nest freely.
TEST(JsonTextReader, Depth) {
    // n opening brackets followed by n closing ones, which is n nested arrays with the innermost
    // empty.
    auto arrays = [](int n) {
        return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
    };
    // Document (1) + casts list (1) + each value array.
    for (int depth : {125, 126}) {
        // 125 arrays make 1 + 1 + 125 = 127 open levels, the most allowed; 126 make 128.
        const std::string text =
            R"({"casts":)" + std::string("[") + arrays(depth) + "]," + kSmallest.substr(1);
        auto score = base::from_json_text<Score>(text);
        if (depth == 125) {
            EXPECT_TRUE(score) << score.error().text();
        } else {
            ASSERT_FALSE(score);
            EXPECT_EQ(score.error().message, "recursion limit exceeded");
            // `{"casts":` takes nine columns and the list's own bracket the tenth, so the 126th
            // array opens at 10 + 126 = 136.
            EXPECT_EQ(score.error().column, 136u); // at the 128th "["
        }
    }
    // An unknown field is passed over without counting levels, so depth far beyond 127 must still
    // succeed here.
    const std::string deep_skip = R"({"skipped":)" + arrays(100000) + "," + kSmallest.substr(1);
    EXPECT_TRUE(base::from_json_text<Score>(deep_skip));
    // The same skipping on a text that never closes must end in an ordinary error after a million
    // open brackets.
    auto unterminated = base::from_json_text<Score>(R"({"skipped":)" + std::string(1 << 20, '['));
    ASSERT_FALSE(unterminated);
    EXPECT_EQ(unterminated.error().message, "EOF while parsing a list");
    // Nothing encloses the value here, so the first bracket is level 1 and the limit is met at
    // column 128.
    auto hostile = base::parse_json_text(std::string(1 << 20, '['));
    ASSERT_FALSE(hostile);
    EXPECT_EQ(hostile.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonTextReader, ParseValue) {
    auto v = base::parse_json_text(
        R"( {"b": [1, -2, 2.0, 1e2, 18446744073709551615, -9223372036854775808], "a": {"k": 1, "k": 2}} )");
    ASSERT_TRUE(v) << v.error().text();
    const nlohmann::json& j = v->value;
    // Kinds follow the spelling: digits alone are unsigned, a minus sign makes them signed, and a
    // point or an exponent makes a float even when the value is whole, as with 1e2.
    EXPECT_TRUE(j["b"][0].is_number_unsigned());
    EXPECT_TRUE(j["b"][1].is_number_integer());
    EXPECT_TRUE(j["b"][2].is_number_float());
    EXPECT_TRUE(j["b"][3].is_number_float());
    EXPECT_EQ(j["b"][4].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(j["b"][5].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(j["a"]["k"], 2); // the later member wins
    // nlohmann::json keeps object members sorted by key, so "a" comes first although the text
    // starts with "b".
    EXPECT_EQ(j.begin().key(), "a");
}

// A value read under a memory limit counts its heap bytes as it is built:
// the most it held at once is enough, a byte less refuses it at the value
// that passed it, long before the end of a large text.
TEST(JsonTextReader, MemoryLimit) {
    std::string numbers = "[";
    for (int i = 0; i < 100000; ++i) {
        numbers += "0,";
    }
    numbers += "0]";
    // Besides the long list, these cover a heap-allocated string, a repeated key whose first value
    // is replaced, a long member name, and a lone short string. Even the last one uses heap
    // memory, because nlohmann::json holds a string through a pointer.
    const std::string texts[] = {
        numbers,
        R"({"name": "a text longer than any string keeps inside itself", "k": [1, {"x": null}], "k": []})",
        R"({"a member whose name is longer than a string keeps inside": true})",
        R"("short")",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        base::JsonTextReader unlimited(text);
        base::JsonValue value;
        ASSERT_TRUE(unlimited.read(value));
        // Must be above zero, or `used - 1` below would wrap around to a huge limit that refuses
        // nothing.
        const std::size_t used = unlimited.memory_peak();
        EXPECT_TRUE(base::parse_json_text(text, used));
        auto refused = base::parse_json_text(text, used - 1);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, fmt::format("memory limit of {} bytes exceeded", used - 1));
    }

    // 100,001 numbers take 1.6 MB as values (16 bytes each in their array):
    // under a limit of 64 KiB the reader stops within the first 8,192.
    base::JsonTextReader all(numbers);
    base::JsonValue value;
    ASSERT_TRUE(all.read(value));
    EXPECT_GE(all.memory_peak(), 100001 * sizeof(nlohmann::json));
    auto early = base::parse_json_text(numbers, 64 << 10);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().line, 1u);
    // Each number takes two columns, "0,", so the first 8,192 of them end by column 16,384. 64 KiB
    // holds 4,096 values of 16 bytes; the wider bound leaves room for how the array grows.
    EXPECT_LT(early.error().column, 2u * 8192);
}

// Random bytes and broken fragments give errors, never crashes.
TEST(JsonTextReader, HostileInput) {
    // A xorshift generator with a fixed start, so a failing round comes back on the next run. The
    // state must not be zero, since shifts and xors would keep it there.
    std::uint64_t state = 88172645463325252u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Made of JSON punctuation, digits and the letters of true, false and null, so that random
    // picks often get past the first character. The last four bytes are a control character, a
    // two-byte UTF-8 character that picks can split, and 0xFF, which UTF-8 never uses.
    const std::string alphabet = "{}[],:\"\\/ \n0123456789-+.eEtrufalsn\x01\xC3\xA9\xFF";
    const std::string seed = note_with(R"("slur":{"Stop":null},"lyric":"\ud83c\udfb5","points":[[1,2]])");
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 2 == 0) {
            const std::size_t length = next() % 48;
            for (std::size_t i = 0; i < length; ++i) {
                text.push_back(alphabet[next() % alphabet.size()]);
            }
        } else {
            text = seed;
            for (int i = 0; i < 3; ++i) {
                // Both sides draw from the same generator; since C++17 the right side of an
                // assignment is evaluated first, which keeps the sequence the same everywhere.
                text[next() % text.size()] = alphabet[next() % alphabet.size()];
            }
            // The modulus is one more than the size, so the text may be cut to nothing or kept
            // whole, but never grows.
            text.resize(next() % (text.size() + 1));
        }
        auto score = base::from_json_text<Score>(text);
        if (!score) {
            EXPECT_GE(score.error().line, 1u);
        }
        (void)base::parse_json_text(text);
    }
    // 1 with 400 zeros is beyond the largest double, about 1.8e308. With 300 zeros it is far too
    // big for 64 bits, yet it still reads.
    auto huge = base::parse_json_text("1" + std::string(400, '0'));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "number out of range");
    EXPECT_TRUE(base::parse_json_text("1" + std::string(300, '0')));
}

// Records read from already parsed values: the same messages, no position,
// and the value-specific rules for extra array elements and enumerations.
TEST(JsonValueReader, Records) {
    struct Case {
        std::string json;
        std::string message;
    };
    // A parsed object cannot hold one key twice, so the duplicate row uses the two names of the
    // same field. `[1, 0, 60]` fails at index 3: the fourth position accepts null but cannot be
    // left out.
    const Case cases[] = {
        {R"({"id":1,"start_tick":0,"breath":true})", "missing field `midi`"},
        {R"({"id":1,"start_tick":0,"start":1})", "duplicate field `start_tick`"},
        {R"({"id":1,"start_tick":0.0})", "invalid type: floating point `0.0`, expected u32"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"([1, 0, 60])", "invalid length 3, expected struct Note with 10 elements"},
        {R"([1, 0, 60, null, null, true, [], [], [0,0,0,1], 0, 9])",
         "invalid length 11, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct Note"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"slur":null,"lyric":5})",
         "invalid type: integer `5`, expected a string"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"slur":[]})",
         "invalid type: sequence, expected string or map"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"slur":{}})",
         "invalid value: map, expected map with a single key"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"slur":"Middle"})",
         "unknown variant `Middle`, expected `Start` or `Stop`"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"easing":[1,2]})",
         "invalid length 2, expected an array of length 4"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"easing":[1,2,3,4,5]})",
         "invalid length 5, expected fewer elements in array"},
        {R"({"id":1,"start_tick":0,"midi":1,"breath":true,"points":5})",
         "invalid type: integer `5`, expected a sequence"},
    };
    for (const Case& c : cases) {
        // json::parse throws on malformed text, so each row must be valid JSON and fail only as a
        // note.
        auto note = base::from_json_value<fixtures::Note>(nlohmann::json::parse(c.json));
        ASSERT_FALSE(note) << c.json;
        EXPECT_EQ(note.error().text(), c.message) << c.json;
    }
    auto note = base::from_json_value<fixtures::Note>(nlohmann::json::parse(
        R"({"id":1,"start_tick":0,"midi":1,"breath":true,"slur":{"Start":null},"points":[{"position":1,"cents":2}],"x":{}})"));
    ASSERT_TRUE(note) << note.error().text();
    EXPECT_EQ(note->slur, fixtures::SlurEdge::Start);
    EXPECT_EQ(note->points.at(0).cents, 2.f);
}

} // namespace
