/*
 * Checks the reader that turns record notation text into typed values, from exact error messages
 * to accepted spellings, limits and random input. Most tests wrap a fragment in an otherwise
 * complete Doc, call from_object_notation and look at either the value or the error, which carries
 * a message and a span of line and column positions. The identifier map tests drive
 * ObjectNotationReader by hand instead: open the map, alternate keys and values through a cursor,
 * then call finish(). Each test builds its own texts, so their order does not matter.
 */
#include "base/object_notation_reader.h"

#include "base/tests/record_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using fixtures::Doc;
using fixtures::Note;

// The rendered error of reading `text` as a Doc, or "ok".
std::string doc_error(std::string_view text) {
    auto doc = base::from_object_notation<Doc>(text);
    return doc ? std::string("ok") : doc.error().text();
}

const char* const kNote = R"(Note(id: NoteId(1), start_tick: 0, midi: 60, breath: false))";

// The four fields given here are enough for a complete Doc, so an error that comes back stems from
// `fields`, which goes in after them.
std::string doc_with(std::string_view fields) {
    return "Doc(name: \"x\", ppq: 480, tempo_bpm: 120.0, notes: [], " + std::string(fields) + ")";
}

std::string with_tempo(std::string_view tempo) {
    return "Doc(name: \"x\", ppq: 480, tempo_bpm: " + std::string(tempo) + ", notes: [])";
}

std::string with_name(std::string_view name) {
    return "Doc(name: " + std::string(name) + ", ppq: 480, tempo_bpm: 1, notes: [])";
}

std::string doc_with_note(std::string_view note_fields) {
    return "Doc(name: \"x\", ppq: 480, tempo_bpm: 120.0, notes: [Note(" + std::string(note_fields) + ")])";
}

// Errors with their exact messages and spans.
TEST(ObjectNotationReader, ErrorTable) {
    struct Case {
        std::string text;
        // Start and end as line and column, counted from 1 with the end excluded, then the
        // message. A single position stands for an empty span.
        std::string error;
    };
    // A span covers what was consumed last, which need not be the offending token. In `ppq: true`
    // the blank in column 17 was consumed before `true` was rejected, hence 1:17-1:18; in `ppq:
    // -1` the number itself was consumed, hence 1:18-1:20. With only blanks and a comment in the
    // text the span is that whole run, 1:1-2:3. The last rows sit just outside signed 8-bit and
    // unsigned 16-bit bounds.
    const Case cases[] = {
        {"", "1:1: Expected opening `(` for struct `Doc`"},
        {"  // only a comment\n  ", "1:1-2:3: Expected opening `(` for struct `Doc`"},
        {"\xEF\xBB\xBF(name: \"x\")", "1:1: Expected opening `(` for struct `Doc`"},
        {"()", "1:1-1:2: Unexpected missing field named `name` in `Doc`"},
        {"Score(name: \"x\")", "1:1-1:6: Expected struct `Doc` but found `Score`"},
        {R"((name: "x", ppq: 1, ppq: 2))", "1:21-1:24: Unexpected duplicate field named `ppq` in `Doc`"},
        {R"((name: "x", ppq: 1, ppq: [malformed)",
         "1:21-1:24: Unexpected duplicate field named `ppq` in `Doc`"},
        {R"((name: "x", ppq: 480.5))", "1:18-1:21: Expected comma"},
        {R"((name: "x", ppq: 480 tempo_bpm: 1))", "1:21-1:22: Expected comma"},
        {R"((name: "x" ppq: 1))", "1:11-1:12: Expected comma"},
        {R"((name "x"))", "1:6-1:7: Expected colon"},
        {R"(("name": "x"))", "1:1-1:2: Expected identifier"},
        {R"((name: 5))", "1:7-1:8: Expected string"},
        {R"((name: "a\q"))", "1:8-1:12: Unknown escape character"},
        {R"((name: "abc)", "1:8-1:12: Unexpected end of input"},
        {R"((name: "x", ppq: -1))", "1:18-1:20: Integer is out of bounds"},
        {R"((name: "x", ppq: 4294967296))", "1:18-1:28: Integer is out of bounds"},
        {R"((name: "x", ppq: 300u8))", "1:18-1:23: Integer is out of bounds"},
        {R"((name: "x", ppq: 0b102))", "1:18-1:23: Invalid digit '2' for base 2 integers"},
        {R"((name: "x", ppq: 0x1g))", "1:18-1:21: Expected comma"},
        {R"((name: "x", ppq: _1))", "1:17-1:18: Unexpected leading underscore in a number"},
        {R"((name: "x", ppq: true))", "1:17-1:18: Expected integer"},
        {R"((name: "x", ppq: 1, tempo_bpm: "fast"))", "1:31-1:32: Expected float"},
        {R"((name: "x", ppq: 1, tempo_bpm: _1.0))", "1:31-1:32: Unexpected leading underscore in a number"},
        {R"((name: "x", ppq: 1, tempo_bpm: 1._5))", "1:32-1:34: Unexpected underscore in float"},
        {R"((name: "x", ppq: 1, tempo_bpm: -_5))", "1:32-1:33: Unexpected underscore in float"},
        {R"((name: "x" / ppq: 1))", "1:12-1:13: Unexpected char ' '"},
        {R"((name: "x" /* never closed)", "1:12-1:27: Unclosed block comment"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: []) x", "1:45-1:46: Non-whitespace trailing characters"},
        {"#![enable(implicit_some unwrap_newtypes)] ()", "1:24-1:25: Expected comma"},
        {"#![enable(implicit_some] ()", "1:11-1:24: Expected closing `)]` after the enable attribute"},
        {"#![enable(foo)] ()", "1:11-1:14: Unknown extension `foo`"},
        {"#![derive(Debug)] ()", "1:3-1:4: Expected an `#![enable(...)]` attribute"},
        {"#![enable] ()", "1:4-1:10: Expected an `#![enable(...)]` attribute"},
        {"#![explicit_struct_names] ()", "1:3-1:4: Expected an `#![enable(...)]` attribute"},
        {"#![enable(explicit_struct_names)] (name: \"x\")",
         "1:34-1:35: Expected the explicit struct name `Doc`, but none was found"},
        {R"((name: "x", ppq: 1, tempo_bpm: 1, notes: 5))", "1:41-1:42: Expected opening `[`"},
        {R"((name: "x", ppq: 1, tempo_bpm: 1, notes: [(), ()]))",
         "1:43-1:44: Unexpected missing field named `id` in `Note`"},
        {R"((name: "x", ppq: 1, tempo_bpm: 1, notes: [(id: 1)]))",
         "1:47-1:48: Expected opening `(` for struct `NoteId`"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], params: {\"a\": 1 \"b\": 2})",
         "1:61-1:62: Expected comma"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], anchor: (position: 1))",
         "1:53-1:54: Expected option"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], anchor: Some((position: 1, cents: 2) )",
         "1:83-1:84: Unexpected end of input"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], anchor: Some((position: 1, cents: 2)]",
         "1:81-1:82: Expected closing `)`"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], small: 128)", "1:53-1:56: Integer is out of bounds"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], small: -129)",
         "1:53-1:57: Integer is out of bounds"},
        {"(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [], medium: 65536)",
         "1:54-1:59: Integer is out of bounds"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc_error(c.text), c.error) << c.text;
    }
}

// Compares messages without spans, since each fragment sits inside the text of doc_with_note and
// its columns would depend on that wrapper.
TEST(ObjectNotationReader, NoteErrors) {
    struct Case {
        std::string note_fields;
        std::string message;
    };
    // The four easing numbers are written as a tuple. Too few elements are counted in the message,
    // while a fifth one is not read: after four the reader wants the closing parenthesis, so the
    // complaint is about that. A bare "la" fails for `lyric` because implicit_some is not enabled
    // here.
    const Case cases[] = {
        // first missing field in declaration order
        {"breath: true", "Unexpected missing field named `id` in `Note`"},
        {"id: NoteId(1), start_tick: 0, breath: true", "Unexpected missing field named `midi` in `Note`"},
        // duplicate through an alias, reported under the canonical name
        {"id: NoteId(1), start: 0, start_tick: 1", "Unexpected duplicate field named `start_tick` in `Note`"},
        {"id: NoteId(1), start_tick: 0, midi: 300", "Integer is out of bounds"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: false, lyric: \"la\"", "Expected option"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: false, slur: Some(start)",
         "Unexpected variant named `start` in enum `SlurEdge`, expected either `Start` or `Stop` instead"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: yes", "Expected boolean"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: true, easing: (1.0, 2.0)",
         "Expected an array of length 4 but found only 2 elements"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: true, easing: (1.0)",
         "Expected an array of length 4 but found only one element"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: true, easing: (1, 2, 3, 4, 5)",
         "Expected closing `)`"},
        {"id: NoteId(1), start_tick: 0, midi: 1, breath: true, easing: [1, 2, 3, 4]", "Expected opening `(`"},
        {"id: Id(1)", "Expected struct `NoteId` but found `Id`"},
        {"id: NoteId(1 2)", "Expected closing `)`"},
        {"id: NoteId(1), unknown: [1, (2, 3), {\"a\": Some(x)}, b'c', 'd', r#\"raw\"#, -inf], "
         "other: Rec(a: 1, b: Foo(1, 2)), broken: (1,",
         "Expected comma"}, // the note's ")" closes the group, then "]" where "," or ")" belongs
    };
    for (const Case& c : cases) {
        auto doc = base::from_object_notation<Doc>(doc_with_note(c.note_fields));
        ASSERT_FALSE(doc) << c.note_fields;
        EXPECT_EQ(doc.error().message, c.message) << c.note_fields;
    }
}

TEST(ObjectNotationReader, AcceptedForms) {
    const std::string canonical =
        "Doc(name: \"x\", ppq: 480, tempo_bpm: 120.0, notes: [" + std::string(kNote) + "])";
    // This plain form is the yardstick: the spellings below have to read as an equal Doc. The
    // checks on its own values keep a wrong reading from passing just because it agrees with
    // itself.
    auto expected = base::from_object_notation<Doc>(canonical);
    ASSERT_TRUE(expected) << expected.error().text();
    EXPECT_EQ(expected->ppq, 480u);
    EXPECT_EQ(expected->notes.at(0).midi, 60);

    // The numbers are the canonical ones spelled differently: 0x1e0 is 480, 12_0 and 1.2e2 are
    // 120, 6_0 and the byte literal b'<' are 60, and \x78 is the letter x. U+2028 and U+0085 count
    // as blank space. The last text adds unknown fields, which the reader has to step over to find
    // the known ones after them.
    const std::string same[] = {
        // without type names, trailing commas, reverse order
        "(notes: [(breath: false, midi: 60, start_tick: 0, id: (1),),], tempo_bpm: 120.0, ppq: 480, name: "
        "\"x\",)",
        // comments between all tokens, nested block comments, odd whitespace
        "/*a/*b*/c*/Doc/**/(//x\nname/**/:/**/\"x\"/**/,ppq\u2028:\t480\u0085,tempo_bpm:120 , notes : [ Note "
        "( id : "
        "NoteId ( 1 , ) , start_tick : 0 , midi : 60 , breath : false ) ] ) // end",
        // number forms: hex, suffix, underscores, integer for a float, raw string, raw identifier
        "Doc(r#name: r#\"x\"#, ppq: 0x1e0, tempo_bpm: 12_0, notes: [Note(id: NoteId(0b1), start_tick: +0u32, "
        "midi: 6_0, breath: false)])",
        "Doc(name: \"\\x78\", ppq: 480u32, tempo_bpm: 1.2e2, notes: [Note(id: NoteId(1i8), start_tick: 0o0, "
        "midi: "
        "b'<', breath: false)])",
        // an attribute head with a type attribute and unknown fields of every shape
        "#![type = \"ignored\"] #![enable(unwrap_newtypes,)]\nDoc(extra: Some((a: [1, {\"k\": ()}], b: "
        "'c')), "
        "name: \"x\", ppq: 480, skipped: Foo(1, 2.5, -inf, NaN), tempo_bpm: 120f64, notes: [Note(id: 1, "
        "start_tick: 0, midi: 60, breath: false, more: Variant)])",
    };
    for (const std::string& text : same) {
        auto doc = base::from_object_notation<Doc>(text);
        ASSERT_TRUE(doc) << text << "\n" << doc.error().text();
        EXPECT_EQ(*doc, *expected) << text;
    }
}

// An extension is switched on by the head of a text and applies to that text. Without it, a bare
// lyric string and a bare anchor record are errors in the tables above.
TEST(ObjectNotationReader, Extensions) {
    // implicit_some: a bare value is present
    auto doc = base::from_object_notation<Doc>(
        "#![enable(implicit_some)] (name: \"x\", ppq: 1, tempo_bpm: 1, notes: [(id: NoteId(1), start_tick: "
        "0, "
        "midi: 1, breath: true, lyric: \"la\", slur: Stop)], anchor: (position: 1, cents: 2))");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(doc->notes[0].lyric, "la");
    EXPECT_EQ(doc->notes[0].slur, fixtures::SlurEdge::Stop);
    EXPECT_EQ(doc->anchor, (fixtures::PitchPoint{1, 2}));
    // unwrap_variant_newtypes: a record inside Some as its bare fields
    doc = base::from_object_notation<Doc>(
        "#![enable(unwrap_variant_newtypes)] (name: \"x\", ppq: 1, tempo_bpm: 1, "
        "notes: [], anchor: Some(position: 3, cents: 4))");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(doc->anchor, (fixtures::PitchPoint{3, 4}));
    // explicit_struct_names: names present everywhere reads
    doc = base::from_object_notation<Doc>(
        "#![enable(explicit_struct_names)] Doc(name: \"x\", ppq: 1, tempo_bpm: 1, notes: [])");
    ASSERT_TRUE(doc) << doc.error().text();
}

TEST(ObjectNotationReader, FloatForms) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"120", 120.0},      {"-0.5", -0.5},      {"+2.5e3", 2500.0}, {"1_000.5", 1000.5},
        {"1e400", INFINITY}, {"-inf", -INFINITY}, {"+inf", INFINITY}, {"1.5f32", 1.5},
        {"0.0000001", 1e-7}, {"1E-2", 0.01},      {"2.", 2.0},
    };
    for (const Case& c : cases) {
        auto doc = base::from_object_notation<Doc>(with_tempo(c.text));
        ASSERT_TRUE(doc) << c.text << ": " << doc.error().text();
        EXPECT_EQ(doc->tempo_bpm, c.value) << c.text;
    }
    // Long numbers around the reader's 128-byte buffer (127 characters and
    // a terminator): 127, 128 and 129 characters, in range and beyond it.
    const Case long_cases[] = {
        {std::string(123, '9') + "e999", INFINITY}, {"-" + std::string(123, '9') + "e999", -INFINITY},
        {std::string(125, '9') + "e999", INFINITY}, {"1" + std::string(126, '0'), 1e126},
        {"1" + std::string(127, '0'), 1e127},       {"1" + std::string(128, '0'), 1e128},
    };
    for (const Case& c : long_cases) {
        auto doc = base::from_object_notation<Doc>(with_tempo(c.text));
        ASSERT_TRUE(doc) << c.text.size() << " characters: " << doc.error().text();
        EXPECT_EQ(doc->tempo_bpm, c.value) << c.text;
    }
    for (const char* nan : {"NaN", "+NaN", "-NaN"}) {
        auto doc = base::from_object_notation<Doc>(with_tempo(nan));
        ASSERT_TRUE(doc) << nan;
        EXPECT_TRUE(std::isnan(doc->tempo_bpm));
        EXPECT_EQ(std::signbit(doc->tempo_bpm), nan[0] == '-');
    }
    // A 32-bit field reads in 32 bits.
    auto doc = base::from_object_notation<Doc>(doc_with("anchor: Some((position: 0.58, cents: 1e39))"));
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(doc->anchor->position, 0.58f);
    EXPECT_TRUE(std::isinf(doc->anchor->cents));
}

TEST(ObjectNotationReader, StringForms) {
    struct Case {
        std::string text;
        std::string value;
    };
    // The first value is built with its length of 15, because it contains a NUL at which a plain C
    // string would end. In the r## text the quote followed by one # is content: it takes a quote
    // with as many # as the opening to close it. A real line break inside quotes is kept.
    const Case cases[] = {
        {R"("a\"b\'c\\d\0e\nf\rg\th")", std::string("a\"b'c\\d\0e\nf\rg\th", 15)},
        {R"("\u{1F3B5}\u{301}\x41")", "\U0001F3B5\u0301A"},
        {R"(r"no \escapes")", "no \\escapes"},
        {R"(r##"a "# quote"##)", "a \"# quote"},
        {"\"line\nbreak\"", "line\nbreak"},
        {"\"\u1EBF\"", "\u1EBF"},
    };
    for (const Case& c : cases) {
        auto doc = base::from_object_notation<Doc>(with_name(c.text));
        ASSERT_TRUE(doc) << c.text << ": " << doc.error().text();
        EXPECT_EQ(doc->name, c.value) << c.text;
    }
    // In order: a code point above 10FFFF, an escape with no digits, a \x value above 7F, a
    // surrogate, and a UTF-8 lead byte without its continuation byte.
    for (const char* bad : {R"("\u{110000}")", R"("\u{}")", R"("\x80")", R"("\u{d800}")", "\"\xC3\x28\""}) {
        EXPECT_FALSE(base::from_object_notation<Doc>(with_name(bad))) << bad;
    }
}

TEST(ObjectNotationReader, AnyValueAsJson) {
    // Unit and None both turn into null, Some(3) into plain 3 and a record into an object. Whole
    // numbers keep an integer type, and 2.0 stays a float.
    auto doc = base::from_object_notation<Doc>(doc_with(
        "params: {\"u\": 1, \"i\": -2, \"f\": 2.0, \"n\": (), \"s\": \"t\", \"l\": [true, None, Some(3)], "
        "\"m\": {\"z\": 1, \"a\": 2}, \"u\": 7, \"r\": (x: 1), \"big\": 18446744073709551615}"));
    ASSERT_TRUE(doc) << doc.error().text();
    const auto& p = doc->params;
    EXPECT_EQ(p.at("u").value, nlohmann::json(7u)); // a repeated key: the later value wins
    EXPECT_TRUE(p.at("u").value.is_number_unsigned());
    EXPECT_TRUE(p.at("i").value.is_number_integer());
    EXPECT_EQ(p.at("i").value.get<std::int64_t>(), -2);
    EXPECT_TRUE(p.at("f").value.is_number_float());
    // Both sides have to be JsonValue: nlohmann::json itself compares 2.0 and 2 as equal, while
    // the wrapper tells them apart.
    EXPECT_NE(p.at("f"), base::JsonValue(nlohmann::json(2)));
    EXPECT_TRUE(p.at("n").value.is_null());
    EXPECT_EQ(p.at("l").value, nlohmann::json::parse("[true, null, 3]"));
    EXPECT_EQ(p.at("m").value.dump(), R"({"a":2,"z":1})");
    EXPECT_EQ(p.at("r").value, nlohmann::json::parse(R"({"x": 1})"));
    // The largest unsigned 64-bit value has no exact double, so a detour through floating point
    // would change it.
    EXPECT_EQ(p.at("big").value.get<std::uint64_t>(), 18446744073709551615u);
    // A map with a key that is not a string is no JSON value.
    auto bad = base::from_object_notation<Doc>(doc_with("params: {\"a\": {1: 2}}"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Expected a string map key");
}

// The nesting budget of 128 holds for read values and skipped ones alike.
TEST(ObjectNotationReader, NestingBudget) {
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // The record takes one unit and the field value one: 126 lists fit.
    for (const char* field : {"params: {\"k\": ", "skipped: "}) {
        const bool is_map = field[0] == 'p';
        for (int depth : {125, 126, 127}) {
            // The map spends a unit itself and so takes the place of one list. At depth 126 it
            // holds 125 lists; with one unit for the record and one for the field value that makes
            // 128, and depth 127 goes over.
            std::string text =
                doc_with(std::string(field) + nested(depth - (is_map ? 1 : 0)) + (is_map ? "}" : ""));
            auto doc = base::from_object_notation<Doc>(text);
            EXPECT_EQ(doc.has_value(), depth <= 126) << field << depth;
            if (!doc) {
                EXPECT_EQ(doc.error().message, "Nesting limit exceeded");
            }
        }
    }
    // Hostile depth: an error, not a crash.
    auto doc = base::from_object_notation<Doc>(doc_with("skipped: " + std::string(1 << 20, '[')));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message, "Nesting limit exceeded");
}

TEST(ObjectNotationReader, SpanPositionsCountCharacters) {
    // Two-byte and three-byte characters count as one column each.
    auto doc = base::from_object_notation<Doc>("(name: \"\u00E9\u4E2D\",\n  ppq: \"x\")");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().text(), "2:7-2:8: Expected integer");
    EXPECT_EQ(doc.error().span, (base::TextSpan{{2, 7}, {2, 8}}));
}

TEST(ObjectNotationReader, StrictRecordPolicies) {
    // The type itself demands its name, without explicit_struct_names in the text, and it rejects
    // unknown fields where Doc skips them.
    auto strict = base::from_object_notation<fixtures::Strict>("(schema: \"1\")");
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, "Expected the explicit struct name `Strict`, but none was found");
    strict = base::from_object_notation<fixtures::Strict>("Strict(schema: \"1\", layers: [])");
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message,
              "Unexpected field named `layers` in `Strict`, expected `schema` instead");
    strict = base::from_object_notation<fixtures::Strict>("Strict(schema: \"1\")");
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->schema, "1");
}

// Maps keyed by bare identifiers: the entries as read, or the error text.
std::string identifier_map(std::string_view text) {
    base::ObjectNotationReader r(text);
    base::SequenceCursor c;
    std::string out;
    // begin_map sets up the cursor that next_identifier_key then advances. Each round takes a key
    // first and its value second, since the next key call expects a comma or the closing brace
    // after that value.
    auto s = r.begin_map(c);
    while (s) {
        std::string_view key;
        s = r.next_identifier_key(c, key);
        // At the closing brace the call succeeds with `done` set, so the loop must end before
        // reading a value that is not there.
        if (!s || c.done) {
            break;
        }
        std::uint32_t value = 0;
        s = r.read(value);
        out += std::string(key) + "=" + std::to_string(value) + ";";
    }
    // finish() rejects text after the map. It runs only after success, so that an earlier error is
    // the one returned.
    if (s) {
        s = r.finish();
    }
    return s ? out : s.error().text();
}

TEST(ObjectNotationReader, IdentifierKeyedMaps) {
    struct Case {
        std::string_view text;
        std::string_view result;
    };
    // The reader neither merges nor refuses repeated keys: both `new` entries arrive in order, and
    // the caller has to decide. Quoted and numeric keys are refused, with the span on the brace
    // before them. After an error the entries read so far are dropped.
    const Case cases[] = {
        {"{}", ""},
        {"{ new: 1 }", "new=1;"},
        // trailing comma, comments, raw identifier, a key twice (both reported)
        {"{new: 1, /* c */ r#open : 2, new: 3,} // end", "new=1;open=2;new=3;"},
        {"{voice_prev: 7, Save2: 8}", "voice_prev=7;Save2=8;"},
        {"{\"new\": 1}", "1:1-1:2: Expected identifier"},
        {"{1: 2}", "1:1-1:2: Expected identifier"},
        {"{new 1}", "1:5-1:6: Expected colon"},
        {"{new: 1 open: 2}", "1:8-1:9: Expected comma"},
        {"{new: 1", "1:7-1:8: Unexpected end of input"},
        {"{new: 1} x", "1:9-1:10: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identifier_map(c.text), c.result) << c.text;
    }
    // Such a map in an unknown field is skipped like any other value.
    auto doc = base::from_object_notation<Doc>(doc_with("keys: {new: (ctrl: true, key: \"N\"), open: ()}"));
    EXPECT_TRUE(doc) << doc.error().text();
}

// Random bytes and broken fragments give errors, never crashes (the test
// build runs under the sanitizers).
TEST(ObjectNotationReader, HostileInput) {
    // A fixed start makes each run see the same texts, so a failure can be repeated. The start
    // must not be zero, because the shifts and xors below would then yield zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Characters that mean something in the notation, so that random texts can get past the first
    // token. Bytes are drawn singly, which tears the multi-byte characters apart, and FF is never
    // valid in UTF-8.
    const std::string alphabet =
        "()[]{},:\"'#!/*\\ \n_-+.0123456789abcxefinNoSmuNeTrsb\xC3\xA9\xE2\x80\xA8\xFF";
    const std::string seed = doc_with("params: {\"a\": [1, 2.5, \"s\", (x: Some(()))]}, x: r#\"y\"#");
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Even rounds make up to 63 random bytes; odd rounds overwrite three places in a complete
        // document and then cut it at a random length.
        if (round % 2 == 0) {
            const std::size_t length = next() % 64;
            for (std::size_t i = 0; i < length; ++i) {
                text.push_back(alphabet[next() % alphabet.size()]);
            }
        } else {
            text = seed;
            for (int i = 0; i < 3; ++i) {
                text[next() % text.size()] = alphabet[next() % alphabet.size()];
            }
            text.resize(next() % (text.size() + 1));
        }
        auto doc = base::from_object_notation<Doc>(text);
        // A damaged text may still be readable, so success is allowed; a failure must carry a
        // message.
        if (!doc) {
            EXPECT_FALSE(doc.error().message.empty());
        }
        base::JsonValue any;
        // The same text is read again as a free-form value from its first token. The result is
        // ignored: getting through without a crash is the check.
        base::ObjectNotationReader r(text);
        (void)r.read(any);
    }
    // The closing parenthesis lands inside the unclosed string, so the text ends before the value
    // does.
    EXPECT_FALSE(base::from_object_notation<Doc>(doc_with("skipped: \"" + std::string(100000, 'a'))));
    EXPECT_FALSE(base::from_object_notation<Doc>(doc_with("skipped: 1" + std::string(5000, '0'))));
}

} // namespace
