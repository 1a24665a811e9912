// Write-then-read identity of every value kind, in object notation (both
// layouts, every depth limit) and compact JSON; the JSON value type and the
// compact JSON writer.
#include "base/record_io.h"

#include "base/tests/record_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using fixtures::Doc;

// Both full round-trip tests compare this record with ==, so its floating-point values are all
// finite: a NaN would be unequal to itself even after a correct round trip. Many fields hold the
// smallest or largest value of their width, where a reader that went through a narrower or signed
// type would show.
Doc sample_doc() {
    Doc d;
    // The nul is added as a one-character std::string because a literal is taken as text only up
    // to its first nul.
    d.name = "quote \" apostrophe ' backslash \\ tab \t nl \n nul " + std::string(1, '\0') +
             " \u1EBF e\u0301 \u00A0 "
             "\U0001F3B5 \u200D \x7F";
    d.ppq = 4294967295u;
    // This sum is 0.30000000000000004 as a double, so a writer that rounds to fewer than 17 digits
    // gives back another number.
    d.tempo_bpm = 0.1 + 0.2;
    d.small = -128;
    d.medium = 65535;
    d.signed_medium = -32768;
    d.anchor = fixtures::PitchPoint{-0.0f, 1e-7f};
    d.params["z"] = nlohmann::json::parse(R"({"b": [1, -2, 2.0, null, true, "s"], "a": {}, "c": []})");
    d.params["a"] = nlohmann::json(18446744073709551615u);
    // The lowest 64-bit value is computed, since the minus sign would apply to
    // 9223372036854775808, which does not fit in a long long.
    d.params["m"] = nlohmann::json(-9223372036854775807LL - 1);
    d.params["f"] = nlohmann::json(1e21);
    fixtures::Note n;
    n.id.value = 18446744073709551615u;
    n.start_tick = 7;
    n.midi = 255;
    n.lyric = "la";
    n.slur = fixtures::SlurEdge::Stop;
    n.breath = true;
    n.offsets = {INT32_MIN, 0, INT32_MAX};
    n.points = {{0.58f, -30.f}, {1.f, 3.4028235e38f}};
    n.easing = {0.1f, 0.f, 0.58f, 1.f};
    n.nudge = INT64_MIN;
    d.notes.push_back(n);
    d.notes.push_back(fixtures::Note{}); // all defaults, absent optionals
    return d;
}

// Two settings of type_names times nine depth limits give 18 texts, and each must read back as the
// same record.
TEST(RecordIo, ObjectNotationRoundTripAtEveryDepth) {
    const Doc doc = sample_doc();
    for (bool type_names : {false, true}) {
        for (int depth = 0; depth <= 8; ++depth) {
            const base::ObjectNotationSettings settings{
                .layout = true, .depth_limit = depth, .type_names = type_names};
            auto text = base::to_object_notation(doc, settings);
            ASSERT_TRUE(text);
            auto back = base::from_object_notation<Doc>(*text);
            ASSERT_TRUE(back) << *text << "\n" << back.error().text();
            EXPECT_EQ(*back, doc) << *text;
            EXPECT_NE(text->back(), '\n');
        }
    }
    auto one_line = base::to_object_notation(doc, {});
    ASSERT_TRUE(one_line);
    // The name holds a newline of its own, so finding none here also shows that newlines inside
    // strings are written as escapes.
    EXPECT_EQ(one_line->find('\n'), std::string::npos);
    auto back = base::from_object_notation<Doc>(*one_line);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, doc);
}

TEST(RecordIo, NonFiniteFloatsRoundTripInObjectNotation) {
    Doc doc;
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
        doc.tempo_bpm = v;
        auto back = base::from_object_notation<Doc>(*base::to_object_notation(doc, {}));
        ASSERT_TRUE(back);
        // NaN compares unequal to itself, so its kind and its sign bit are checked separately.
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(back->tempo_bpm));
            EXPECT_EQ(std::signbit(back->tempo_bpm), std::signbit(v));
        } else {
            EXPECT_EQ(back->tempo_bpm, v);
        }
    }
}

TEST(RecordIo, JsonRoundTripThroughTextAndValue) {
    const Doc doc = sample_doc();
    const std::string text = base::to_json(doc);
    auto from_text = base::from_json_text<Doc>(text);
    ASSERT_TRUE(from_text) << text << "\n" << from_text.error().text();
    EXPECT_EQ(*from_text, doc);
    // The same text read back as a parsed value.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    auto from_value = base::from_json_value<Doc>(parsed);
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, doc);
}

TEST(RecordIo, CompactJsonText) {
    Doc doc;
    doc.name = "n";
    // JSON has no NaN or infinity, so this value and the infinite cents below are both written as
    // null. That loses the value, which is why this test compares text and does not read it back.
    doc.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
    // The members are given as y then x and expected as x then y: object keys come out sorted,
    // while the record's own fields keep a fixed order.
    doc.params["b"] = nlohmann::json::parse(R"({"y": 1, "x": [2.0, 1e-7, 1e21, 0.1]})");
    doc.params["a"] = nlohmann::json(nullptr);
    fixtures::Note n;
    n.points = {{0.58f, std::numeric_limits<float>::infinity()}};
    n.slur = fixtures::SlurEdge::Start;
    doc.notes.push_back(n);
    EXPECT_EQ(
        base::to_json(doc),
        R"({"name":"n","ppq":0,"tempo_bpm":null,"notes":[{"id":0,"start_tick":0,"midi":0,"lyric":null,)"
        R"("slur":"Start","breath":false,"offsets":[],"points":[{"position":0.58,"cents":null}],)"
        R"("easing":[0.0,0.0,0.58,1.0],"nudge":0}],"params":{"a":null,"b":{"x":[2.0,1e-7,1e21,0.1],"y":1}},)"
        R"("anchor":null,"small":0,"medium":0,"signed_medium":0})");
    std::string s;
    // The length 10 counts bytes: eight single-byte characters and two for the accented letter.
    base::append_json_string(s, std::string("q\"b\\c\x01\n\t\u00e9", 10));
    EXPECT_EQ(s, "\"q\\\"b\\\\c\\u0001\\n\\t\u00e9\"");
    // Together with the numbers above, this pins the notation: 1e20 and 0.000001 are written out
    // in full, 1e21 and 1e-7 with an exponent. A whole float keeps its ".0" so that it reads back
    // as a float.
    EXPECT_EQ(
        base::to_json_text(nlohmann::json::parse(R"([100000000000000000000.0, 123456.789, -0.0, 0.000001])")),
        "[100000000000000000000.0,123456.789,-0.0,0.000001]");
}

TEST(JsonValue, KindStrictEquality) {
    using base::JsonValue;
    using nlohmann::json;
    EXPECT_NE(JsonValue(json(1)), JsonValue(json(1.0)));
    // The library stores these as unsigned and signed integers, yet they are the same number and
    // must be equal.
    EXPECT_EQ(JsonValue(json(1u)), JsonValue(json(1)));
    // Both have the same 64 bits, so a comparison that casts one to the other's type would call
    // them equal.
    EXPECT_NE(JsonValue(json(-1)), JsonValue(json(18446744073709551615u)));
    EXPECT_EQ(JsonValue(json(0.0)), JsonValue(json(-0.0)));
    const JsonValue nan(json(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_NE(nan, nan);
    EXPECT_NE(JsonValue(json::parse("[1, 2]")), JsonValue(json::parse("[1, 2.0]")));
    EXPECT_EQ(JsonValue(json::parse(R"({"b": 1, "a": [null]})")),
              JsonValue(json::parse(R"({"a": [null], "b": 1})")));
    EXPECT_NE(JsonValue(json::parse(R"({"a": 1})")), JsonValue(json::parse(R"({"b": 1})")));
    EXPECT_NE(JsonValue(json(nullptr)), JsonValue(json(false)));
    EXPECT_EQ(JsonValue(json("x")), JsonValue(json("x")));
}

} // namespace
