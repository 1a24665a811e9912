// A reply's text read into its tree: white space after the value changes
// nothing, neither the tree (every node and the pool, byte for byte) nor the
// message and position of a fault before it. Compact replies, as scripts
// and the host write them, take a quicker way through the reader than text
// with white space, so each case below is read both ways and compared.
#include <plugin_protocol/json_tree.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include <string>
#include <string_view>

namespace plugin_protocol {
namespace {

void expect_same_node(const JsonNode& a, const JsonNode& b, std::size_t index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.boolean, b.boolean);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.children, b.children);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.key_size, b.key_size);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.text_size, b.text_size);
    switch (a.kind) {
    case JsonKind::Unsigned:
        EXPECT_EQ(a.unsigned_value, b.unsigned_value);
        break;
    case JsonKind::Signed:
        EXPECT_EQ(a.signed_value, b.signed_value);
        break;
    case JsonKind::Float:
        // Bit for bit: -0.0 and 0.0 differ.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.float_value), std::bit_cast<std::uint64_t>(b.float_value));
        break;
    default:
        break;
    }
}

// The text read as it stands and with a space after it.
void expect_same_reading(std::string_view text) {
    SCOPED_TRACE(std::string(text));
    const auto compact = read_json_tree(text);
    const auto spaced = read_json_tree(std::string(text) + " ");
    ASSERT_EQ(compact.has_value(), spaced.has_value())
        << (compact ? spaced.error().text() : compact.error().text());
    if (!compact) {
        EXPECT_EQ(compact.error().text(), spaced.error().text());
        return;
    }
    EXPECT_EQ(compact->pool, spaced->pool);
    ASSERT_EQ(compact->nodes.size(), spaced->nodes.size());
    for (std::size_t i = 0; i < compact->nodes.size(); ++i) {
        expect_same_node(compact->nodes[i], spaced->nodes[i], i);
    }
}

TEST(JsonTree, CompactTextReadsAsWithWhiteSpace) {
    const std::string nested_126 = std::string(126, '[') + "1" + std::string(126, ']');
    const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
    const std::string_view cases[] = {
        // Integers at the edges of 64 bits, and past them (read as doubles).
        R"({"a":[1,-2,0,-0,18446744073709551615,18446744073709551616,-9223372036854775808,)"
        R"(-9223372036854775809,9007199254740993]})",
        // Fractions and exponents, down to the smallest and past the range.
        R"([1.5,-0.0,0.0,1e5,1E+2,2.5e-3,-1e-400,5e-324,1.7976931348623157e308,0.1,1e0])",
        // Strings: short escapes, raw UTF-8, escaped keys; "\u" escapes apart.
        R"({"q\"k\\":"q\"b\\s\/n\nr\rt\tb\bf\f","raw":"é😀ы","":""})",
        R"({"u":"\u00e9\ud83d\ude00"})",
        // Repeated keys stay, in document order; empty containers.
        R"({"a":1,"a":[true,false,null],"b":{},"c":[[],{}],"a":{"a":"a"}})",
        // A plan reply's shape.
        R"({"phonePlan":{"protocol":"velmora.language/v2","phones":[{"id":"p0","start100ns":0,)"
        R"("end100ns":600000,"weight":0.75,"metadata":{}}],"diagnostics":[]},"diagnostics":[]})",
        // Top-level scalars.
        R"("x")",
        "7",
        "-7",
        "null",
        "true",
        nested_126,
        nested_127,
    };
    for (const std::string_view text : cases) {
        expect_same_reading(text);
    }
}

TEST(JsonTree, FaultsInCompactTextKeepTheirMessages) {
    const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
    const std::string_view cases[] = {
        "[1,]",        R"({"a" 1})", R"({"a":1,})",  "[01]",         "[-]",
        "[1.]",        "[.5]",       "[1e]",         "[1e+]",        "[1e400]",
        "[-1e400]",    "[1 2]",      R"({"a":tru})", R"({"a":nul})", R"({1:2})",
        R"(["\u12"])", R"(["\x"])",  "[\"a\x01\"]",  "[\"\xff\"]",   "[\"\xed\xa0\x80\"]",
        "[1]]",        nested_128,
    };
    for (const std::string_view text : cases) {
        ASSERT_FALSE(read_json_tree(text)) << text;
        expect_same_reading(text);
    }
}

} // namespace
} // namespace plugin_protocol
