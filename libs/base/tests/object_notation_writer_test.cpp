/*
 * Checks the writer by driving it call by call and comparing the finished text exactly. A
 * container is opened, each value inside is announced with a field, key, element or member call
 * and then written, and the container is closed; finish() hands over the text or an error. The
 * settings choose between one line and an indented layout down to a depth limit, and whether type
 * names appear. String and float forms are also tested through the append functions, and random
 * floats are compared with what numpy prints.
 */
#include "base/object_notation_writer.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using base::ObjectNotationSettings;
using base::ObjectNotationWriter;

const ObjectNotationSettings kScore{.layout = true, .depth_limit = 8, .type_names = true};
// The default settings give one line without blanks and leave out record names.
const ObjectNotationSettings kOneLine{};

std::string string_text(std::string_view s) {
    std::string out;
    base::append_object_notation_string(out, s);
    return out;
}

TEST(ObjectNotationWriter, StringEscapes) {
    struct Case {
        std::string input;
        std::string written;
    };
    // In the raw strings each backslash is one written character. Ordinary letters and symbols
    // pass through, while controls, special blanks and combining marks, which would be invisible
    // or merge with the character before them, are escaped.
    const Case cases[] = {
        // quote, apostrophe, backslash, tab, line feed, carriage return, NUL: sixteen characters
        {std::string("\"'\\\t\n\r\0", 7), R"("\"\'\\\t\n\r\0")"},
        {"Cast 1", R"("Cast 1")"},
        {"\u1EBF", "\"\u1EBF\""},             // precomposed letter stays
        {"e\u0301", R"("e\u{301}")"},         // combining mark (Grapheme_Extend)
        {"\u00A0", R"("\u{a0}")"},            // no-break space (White_Space)
        {"\u200D", R"("\u{200d}")"},          // zero width joiner (Cf)
        {"\uFEFF", R"("\u{feff}")"},          // byte-order mark (Cf)
        {"\x7F", R"("\u{7f}")"},              // delete
        {"\x1B", R"("\u{1b}")"},              // escape control
        {"\U0001F3B5", "\"\U0001F3B5\""},     // musical note symbol stays
        {"\uE000", R"("\u{e000}")"},          // private use
        {"\u0378", R"("\u{378}")"},           // unassigned
        {"\u4E2D\u6587", "\"\u4E2D\u6587\""}, // CJK stays
        {"\u2028", R"("\u{2028}")"},          // line separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string_text(c.input), c.written) << c.written;
    }
    // Two quotes and seven two-character escapes make 16. The input needs its explicit length of
    // 7, or the trailing NUL would be lost.
    EXPECT_EQ(string_text(std::string("\"'\\\t\n\r\0", 7)).size(), 16u);
}

TEST(ObjectNotationWriter, Floats) {
    struct Case {
        double value;
        std::string written;
    };
    // A whole number gets `.0`, which keeps it distinct from an integer in the text. No exponent
    // form is used, so the largest double takes 17 digits and 292 zeros, and the smallest positive
    // one has 323 zeros after the point before its 5.
    const Case doubles[] = {
        {120, "120.0"},
        {0.5, "0.5"},
        {1e-7, "0.0000001"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e21, "1000000000000000000000.0"},
        // Whole values beyond 2^53: the shortest digits, padded with zeros,
        // not the exact ones (2^60 is 1152921504606846976).
        {1152921504606846976.0, "1152921504606847000.0"},
        {-9007199254740993.0, "-9007199254740992.0"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {-120.25, "-120.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "-NaN"},
    };
    for (const Case& c : doubles) {
        std::string out;
        base::append_object_notation_float(out, c.value);
        EXPECT_EQ(out, c.written);
    }
    std::string out;
    base::append_object_notation_float(out, 0.1f);
    EXPECT_EQ(out, "0.1");
    // The append function adds to what is already there, so the string is emptied between values.
    out.clear();
    base::append_object_notation_float(out, 0.58f);
    EXPECT_EQ(out, "0.58");

    // 32-bit values are shortened in 32 bits, also past 2^24.
    const std::pair<float, std::string> floats[] = {
        {4732529152.0f, "4732529000.0"},
        {16777217.0f, "16777216.0"},
        {3.4028235e38f, "340282350000000000000000000000000000000.0"},
        {-1e-45f, "-0.000000000000000000000000000000000000000000001"},
    };
    for (const auto& [value, written] : floats) {
        out.clear();
        base::append_object_notation_float(out, value);
        EXPECT_EQ(out, written) << value;
    }
}

// numpy's own shortest positional form (Dragon4) of random values of every
// magnitude, in both widths, is the writer's text byte for byte.
TEST(ObjectNotationWriter, FloatsAgreeWithNumpysShortestPositionalForm) {
    // A fixed seed gives the same values on each run. Taking raw bits rather than a numeric range
    // spreads the exponents evenly, so tiny and huge values come up as readily as ordinary ones.
    std::mt19937_64 random(20261213);
    std::string input;
    std::string written;
    for (int i = 0; i < 4000; ++i) {
        const std::uint64_t bits = random();
        std::string out;
        if (i % 2 == 0) {
            const double value = std::bit_cast<double>(bits);
            // numpy spells NaN differently, so non-finite patterns are left out of the input and
            // the expected text alike; the two must stay in step line by line.
            if (!std::isfinite(value)) {
                continue;
            }
            base::append_object_notation_float(out, value);
            // The bits travel as a decimal integer, so no parsing of float text on the Python side
            // can shift the value.
            input += "d " + std::to_string(bits) + "\n";
        } else {
            const auto narrow = static_cast<std::uint32_t>(bits);
            const float value = std::bit_cast<float>(narrow);
            if (!std::isfinite(value)) {
                continue;
            }
            base::append_object_notation_float(out, value);
            input += "f " + std::to_string(narrow) + "\n";
        }
        written += out + "\n";
    }
    test_support::RunOptions options;
    options.input = input;
    // trim='0' keeps one zero after the point, matching the writer's `120.0`, and unique=True asks
    // for the fewest digits that identify the value in its own width.
    const auto numpy = test_support::run_python(
        "import sys, numpy as np\n"
        "for line in sys.stdin:\n"
        "    kind, bits = line.split()\n"
        "    a = np.array([int(bits)], dtype=np.uint64 if kind == 'd' else np.uint32)\n"
        "    v = a.view(np.float64 if kind == 'd' else np.float32)[0]\n"
        "    print(np.format_float_positional(v, unique=True, trim='0'))\n",
        {}, options);
    ASSERT_EQ(numpy.status, 0) << numpy.err;
    EXPECT_EQ(written, numpy.out);
}

TEST(ObjectNotationWriter, Integers) {
    ObjectNotationWriter w(kOneLine);
    // member() has to come before each value in a tuple, as it marks where the next one starts and
    // a comma is due.
    w.begin_tuple();
    w.member();
    w.write(std::numeric_limits<std::uint64_t>::max());
    w.member();
    w.write(std::int32_t{-120});
    w.member();
    w.write(std::int64_t{std::numeric_limits<std::int64_t>::min()});
    w.member();
    w.write(std::uint8_t{255});
    w.end_tuple();
    EXPECT_EQ(*w.finish(), "(18446744073709551615,-120,-9223372036854775808,255)");
}

TEST(ObjectNotationWriter, OneLineForm) {
    ObjectNotationWriter w(kOneLine);
    w.begin_record("R");
    w.field("a");
    w.write(std::int32_t{1});
    w.field("b");
    w.begin_list();
    w.element();
    w.write(std::int32_t{2});
    w.element();
    w.write(std::int32_t{3});
    w.end_list();
    w.field("c");
    w.write_none();
    w.end_record();
    EXPECT_EQ(*w.finish(), "(a:1,b:[2,3],c:None)");
}

// A record laid out, a nested record beyond the depth limit on one line with
// its type name, empty containers inline, fixed groups on one line.
TEST(ObjectNotationWriter, LayoutAndDepthLimit) {
    // Containers nested up to two deep are laid out. Note is the first and the points list the
    // second, so PitchPoint inside that list is third and stays on one line. Some adds no level,
    // so VibratoSettings counts as second and is still spread out.
    ObjectNotationWriter w({.layout = true, .depth_limit = 2, .type_names = true});
    w.begin_record("Note");
    w.field("id");
    w.begin_newtype("NoteId");
    w.write(std::uint64_t{7});
    w.end_newtype();
    w.field("timing_edits");
    w.begin_list();
    w.end_list();
    w.field("params");
    w.begin_map();
    w.end_map();
    w.field("lyric");
    w.begin_some();
    w.write("la");
    w.end_some();
    w.field("slur");
    w.begin_some();
    w.write_variant("Start");
    w.end_some();
    w.field("points");
    w.begin_list();
    w.element();
    w.begin_record("PitchPoint");
    w.field("position");
    w.write(0.5);
    w.field("cents");
    w.write(-30.0);
    w.end_record();
    w.end_list();
    w.field("easing");
    w.begin_tuple();
    // These are floats, so 0.58f is written as 0.58; widened to double first, it would come out
    // with more digits.
    for (float f : {0.0f, 0.0f, 0.58f, 1.0f}) {
        w.member();
        w.write(f);
    }
    w.end_tuple();
    w.field("vibrato");
    w.begin_some();
    w.begin_record("VibratoSettings");
    w.field("depth_cents");
    w.write(0.0);
    w.end_record();
    w.end_some();
    w.end_record();
    EXPECT_EQ(*w.finish(), "Note(\n"
                           "  id: NoteId(7),\n"
                           "  timing_edits: [],\n"
                           "  params: {},\n"
                           "  lyric: Some(\"la\"),\n"
                           "  slur: Some(Start),\n"
                           "  points: [\n"
                           "    PitchPoint(position: 0.5, cents: -30.0),\n"
                           "  ],\n"
                           "  easing: (0.0, 0.0, 0.58, 1.0),\n"
                           "  vibrato: Some(VibratoSettings(\n"
                           "    depth_cents: 0.0,\n"
                           "  )),\n"
                           ")");
}

TEST(ObjectNotationWriter, TypeNamesOffAndMaps) {
    // Turning type names off removes Settings and NoteId but not Pitch, because a variant's name
    // is part of the value. Map keys are written in the order of the calls, b before a.
    ObjectNotationWriter w({.layout = true, .depth_limit = 5, .type_names = false});
    w.begin_record("Settings");
    w.field("map");
    w.begin_map();
    w.key("b");
    w.write(true);
    w.key("a");
    w.begin_list();
    w.element();
    w.write(std::uint32_t{1});
    w.end_list();
    w.end_map();
    w.field("id");
    w.begin_newtype("NoteId");
    w.write(std::uint64_t{3});
    w.end_newtype();
    w.field("unit");
    w.write_unit();
    w.field("variant");
    w.begin_variant("Pitch");
    w.write(1.5);
    w.end_variant();
    w.end_record();
    EXPECT_EQ(*w.finish(), "(\n"
                           "  map: {\n"
                           "    \"b\": true,\n"
                           "    \"a\": [\n"
                           "      1,\n"
                           "    ],\n"
                           "  },\n"
                           "  id: (3),\n"
                           "  unit: (),\n"
                           "  variant: Pitch(1.5),\n"
                           ")");
}

// Identifier keys are written bare, laid out like string keys, and take
// part in the nesting budget the same way.
TEST(ObjectNotationWriter, IdentifierKeys) {
    ObjectNotationWriter w({.layout = true, .depth_limit = 4, .type_names = false});
    w.begin_record("Settings");
    w.field("keybinds");
    w.begin_map();
    w.identifier_key("new");
    w.begin_record("KeyChord");
    w.field("ctrl");
    w.write(true);
    w.field("key");
    w.write("N");
    w.end_record();
    w.identifier_key("voice_prev");
    w.write(std::uint32_t{2});
    w.end_map();
    w.end_record();
    EXPECT_EQ(*w.finish(), "(\n"
                           "  keybinds: {\n"
                           "    new: (\n"
                           "      ctrl: true,\n"
                           "      key: \"N\",\n"
                           "    ),\n"
                           "    voice_prev: 2,\n"
                           "  },\n"
                           ")");

    ObjectNotationWriter one(kOneLine);
    one.begin_map();
    one.identifier_key("a");
    one.write(false);
    one.identifier_key("b");
    one.write_none();
    one.end_map();
    EXPECT_EQ(*one.finish(), "{a:false,b:None}");

    // Maps nested through identifier keys spend the budget as lists do: 128
    // fit, 129 do not.
    for (const int depth : {128, 129}) {
        ObjectNotationWriter deep(kOneLine);
        for (int i = 0; i < depth; ++i) {
            deep.begin_map();
            deep.identifier_key("k");
        }
        deep.write_unit();
        for (int i = 0; i < depth; ++i) {
            deep.end_map();
        }
        // The calls above go on past the limit and stay balanced; the failure is picked up here,
        // when finish() is asked for the text.
        EXPECT_EQ(deep.finish().has_value(), depth == 128) << depth;
    }
}

TEST(ObjectNotationWriter, JsonValues) {
    // The text comes out with a before b because nlohmann::json holds object keys sorted. A null
    // is written as the unit value, and 2.0 keeps its point.
    const auto v = nlohmann::json::parse(R"({"b": [1, 2.0, -3, null, "x"], "a": {"z": false, "y": {}}})");
    ObjectNotationWriter w(kOneLine);
    w.write_json(v);
    EXPECT_EQ(*w.finish(), R"({"a":{"y":{},"z":false},"b":[1,2.0,-3,(),"x"]})");

    ObjectNotationWriter laid({.layout = true, .depth_limit = 1, .type_names = true});
    laid.write(base::JsonValue{nlohmann::json::parse(R"({"b": 2, "a": null})")});
    EXPECT_EQ(*laid.finish(), "{\n  \"a\": (),\n  \"b\": 2,\n}");
}

TEST(ObjectNotationWriter, EmptyRecordLaidOut) {
    ObjectNotationWriter w(kScore);
    w.begin_record("Outer");
    w.field("inner");
    // A record without fields still gets its line break when laid out, unlike the empty list and
    // map in the layout test, which stay on one line.
    w.begin_record("Inner");
    w.end_record();
    w.end_record();
    EXPECT_EQ(*w.finish(), "Outer(\n  inner: Inner(\n  ),\n)");
}

// 128 nested values fit the budget; the 129th inner value fails the write.
TEST(ObjectNotationWriter, NestingBudget) {
    for (int depth : {127, 128, 129}) {
        nlohmann::json v = 1;
        for (int i = 0; i < depth; ++i) {
            // array() is sure to wrap, while a bare brace list with one element may be taken as a
            // copy of `v`. A depth of 2 gives [[1]].
            v = nlohmann::json::array({v});
        }
        ObjectNotationWriter w(kOneLine);
        w.write_json(v);
        auto text = w.finish();
        // Each array holds its element as one inner value: depth arrays take
        // depth units.
        EXPECT_EQ(text.has_value(), depth <= 128) << depth;
        if (!text) {
            EXPECT_EQ(text.error(), base::ObjectNotationWriteError::NestingLimit);
        }
    }
}

} // namespace
