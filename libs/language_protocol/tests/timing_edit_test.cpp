// Timing edits in object-notation text and in legacy JSON score files.

#include "language_protocol/tests/io_helpers.h"
#include "language_protocol/timing_edit.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace language_protocol {
namespace {

using testing::json_text_error;
using testing::text_error;
using testing::write_text;
using Edits = std::vector<TimingEdit>;

// The list is deliberately unsorted, with n1.1 before n1.0, so sorting on read or write would
// show. The offsets are the two ends of the signed 64-bit range and zero, which must survive
// without rounding.
TEST(TimingEditText, ListsReadAndWriteInOrder) {
    EXPECT_EQ(write_text(Edits{}), "[]");
    EXPECT_TRUE(base::from_object_notation<Edits>("[]")->empty());

    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    Edits edits{{"n1.1", max}, {"n1.0", min}, {"g1.0", 0}};
    const std::string text = write_text(edits);
    EXPECT_EQ(text, R"([(phoneId:"n1.1",boundaryOffset100ns:9223372036854775807),)"
                    R"((phoneId:"n1.0",boundaryOffset100ns:-9223372036854775808),)"
                    R"((phoneId:"g1.0",boundaryOffset100ns:0)])");
    EXPECT_EQ(base::from_object_notation<Edits>(text).value(), edits);
    // The score layout adds line breaks and the type name, which the compact form leaves out. The
    // 18 characters compared end two spaces into the first field's line, so the check covers the
    // layout and not the field values.
    EXPECT_EQ(write_text(edits, testing::kScoreText).substr(0, 18), "[\n  TimingEdit(\n  ");
}

// The short name boundaryOffset is accepted on reading, but writing gives boundaryOffset100ns.
// Fields may come in any order, and an unknown field is skipped even when its value is a nested
// list.
TEST(TimingEditText, AliasTypeNameAndUnknownFields) {
    auto edit = base::from_object_notation<TimingEdit>(
        R"(TimingEdit(note: [1, (a: 2)], boundaryOffset: -25000, phoneId: "p"))");
    ASSERT_TRUE(edit) << edit.error().text();
    EXPECT_EQ(*edit, (TimingEdit{"p", -25000}));
    EXPECT_EQ(write_text(*edit), R"((phoneId:"p",boundaryOffset100ns:-25000))");

    // Both spellings fill one field, so giving both is a duplicate even when the values agree. The
    // message names the full spelling whichever of the two came second.
    EXPECT_EQ(text_error<TimingEdit>(R"((phoneId: "p", boundaryOffset100ns: 1, boundaryOffset: 1))"),
              "Unexpected duplicate field named `boundaryOffset100ns` in `TimingEdit`");
    EXPECT_EQ(text_error<TimingEdit>(R"((boundaryOffset: 1, boundaryOffset100ns: 1, phoneId: "p"))"),
              "Unexpected duplicate field named `boundaryOffset100ns` in `TimingEdit`");
    // With both fields absent, the error names phoneId, so the order in which missing fields are
    // checked is part of the fixed text.
    EXPECT_EQ(text_error<TimingEdit>("()"), "Unexpected missing field named `phoneId` in `TimingEdit`");
    EXPECT_EQ(text_error<TimingEdit>(R"(Timing(phoneId: "p", boundaryOffset: 1))"),
              "Expected struct `TimingEdit` but found `Timing`");
    // Object notation has no positional form for an edit, unlike JSON, where a pair is accepted.
    EXPECT_EQ(text_error<TimingEdit>(R"(("p", 1))"), "Expected identifier");
    // This is one above the largest signed 64-bit value; it must be refused, not wrapped or
    // clamped.
    EXPECT_NE(text_error<TimingEdit>(R"((phoneId: "p", boundaryOffset100ns: 9223372036854775808))"), "<ok>");
    EXPECT_NE(text_error<Edits>(R"((phoneId: "p", boundaryOffset100ns: 1))"), "<ok>");
}

// Legacy score files may mix objects and two-element arrays in one list. In an array the phone ID
// comes first and the offset second, with no names to tell them apart, so swapping the fields'
// order would break reading.
TEST(TimingEditJson, ObjectsAndPairs) {
    auto edits = base::from_json_text<Edits>(
        R"([{"phoneId": "a", "boundaryOffset100ns": 5}, {"extra": {"x": [1]}, "boundaryOffset": -5, "phoneId": "b"},
            ["c", -9223372036854775808]])");
    ASSERT_TRUE(edits) << edits.error().text();
    EXPECT_EQ(*edits, (Edits{{"a", 5}, {"b", -5}, {"c", std::numeric_limits<std::int64_t>::min()}}));

    struct Case {
        const char* text;
        const char* message; // nullptr: any error
    };
    // A pair must have exactly two elements, and the offset must be a whole number that fits in 64
    // bits. The last row is a sound edit but not inside a list, so it fails as a list of edits.
    const Case cases[] = {
        {R"([["a"]])", "invalid length 1, expected struct TimingEdit with 2 elements"},
        {R"([["a", 1, 2]])", nullptr},
        {R"([{"phoneId": "a", "boundaryOffset100ns": 1, "boundaryOffset": 1}])",
         "duplicate field `boundaryOffset100ns`"},
        {R"([{"boundaryOffset": 1}])", "missing field `phoneId`"},
        {R"([{"phoneId": "a"}])", "missing field `boundaryOffset100ns`"},
        {R"([{"phoneId": "a", "boundaryOffset100ns": 1.5}])", nullptr},
        {R"([{"phoneId": "a", "boundaryOffset100ns": 9223372036854775808}])", nullptr},
        {R"([{"phoneId": 1, "boundaryOffset100ns": 1}])", nullptr},
        {R"(["a"])", R"(invalid type: string "a", expected struct TimingEdit)"},
        {R"({"phoneId": "a", "boundaryOffset100ns": 1})", nullptr},
    };
    for (const Case& c : cases) {
        std::string error = json_text_error<Edits>(c.text);
        // Rows with a message pin the exact wording; the others require only that reading fails,
        // leaving the wording free to change.
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.text;
        } else {
            EXPECT_NE(error, "<ok>") << c.text;
        }
    }
}

// Edits compare as an ordered list, so the same two edits swapped are a different value. Phone IDs
// compare byte for byte, without folding case.
TEST(TimingEditEquality, OrderAndCaseMatter) {
    EXPECT_NE((Edits{{"a", 1}, {"b", 2}}), (Edits{{"b", 2}, {"a", 1}}));
    EXPECT_NE((TimingEdit{"P1", 1}), (TimingEdit{"p1", 1}));
    EXPECT_EQ((TimingEdit{"p1", 1}), (TimingEdit{"p1", 1}));
}

} // namespace
} // namespace language_protocol
