#include "base/object_notation_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using base::ObjectNotationSettings;
using base::ObjectNotationWriter;

const ObjectNotationSettings kScore{.layout = true, .depth_limit = 8, .type_names = true};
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
    EXPECT_EQ(string_text(std::string("\"'\\\t\n\r\0", 7)).size(), 16u);
}

TEST(ObjectNotationWriter, Floats) {
    struct Case {
        double value;
        std::string written;
    };
    const Case doubles[] = {
        {120, "120.0"},
        {0.5, "0.5"},
        {1e-7, "0.0000001"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e21, "1000000000000000000000.0"},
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
    out.clear();
    base::append_object_notation_float(out, 0.58f);
    EXPECT_EQ(out, "0.58");
}

TEST(ObjectNotationWriter, Integers) {
    ObjectNotationWriter w(kOneLine);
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

TEST(ObjectNotationWriter, JsonValues) {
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
