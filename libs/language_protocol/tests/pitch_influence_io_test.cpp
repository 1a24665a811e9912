// The pitch-influence policy, envelope and contours in object-notation text
// and in legacy JSON score files.

#include "language_protocol/pitch_influence.h"
#include "language_protocol/tests/io_helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace language_protocol {
namespace {

using testing::json_text_error;
using testing::text_error;
using testing::write_text;
using Policy = std::optional<PitchInfluencePolicy>;

// Shared by the text and JSON tests, whose literals spell out these same numbers, so a value
// changed here has to change in kEnvelope and in the expected strings too. The contour for tone 3
// has no points on purpose: it carries the empty list through both formats.
PitchInfluencePolicy sample_policy() {
    PitchInfluencePolicy policy;
    policy.id = "vi.north";
    policy.version = "2";
    policy.label = "Northern tones";
    policy.recommendedAmount = 0.6f;
    policy.compression = 0.25f;
    policy.envelope = {
        .attackMs = 40.0f, .releaseMs = 60.0f, .plateauMs = 20.0f, .easing = {0.0f, 0.0f, 0.58f, 1.0f}};
    policy.contours = {{1, {{0.0f, 0.0f}, {0.5f, -0.4f}, {1.0f, -1.0f}}}, {3, {}}};
    return policy;
}

// The exact compact form of the sample envelope: no spaces, whole floats with one decimal, easing
// in round brackets. It is also spliced into the larger policy texts below, so it serves both as
// expected output and as input.
constexpr const char* kEnvelope = "(attackMs:40.0,releaseMs:60.0,plateauMs:20.0,easing:(0.0,0.0,0.58,1.0))";

TEST(PitchInfluenceText, EnvelopeEasingIsAFixedGroup) {
    // Fixes the written form byte for byte, while the next check reads the same constant back, so
    // writer and reader can't drift together unnoticed.
    EXPECT_EQ(write_text(sample_policy().envelope), kEnvelope);
    EXPECT_EQ(base::from_object_notation<PitchInfluenceEnvelope>(kEnvelope).value(),
              sample_policy().envelope);
    PitchInfluenceEnvelope zero{};
    EXPECT_EQ(base::from_object_notation<PitchInfluenceEnvelope>(write_text(zero)).value(), zero);

    // The integers 1 are accepted for the float fields before this point; only the square bracket
    // stops the reader, because easing is a group of fixed size and not a list.
    EXPECT_EQ(text_error<PitchInfluenceEnvelope>("(attackMs:1,releaseMs:1,plateauMs:1,easing:[0,0,0.58,1])"),
              "Expected opening `(`");
    EXPECT_EQ(text_error<PitchInfluenceEnvelope>("(attackMs:1,releaseMs:1,plateauMs:1,easing:(0,0,1))"),
              "Expected an array of length 4 but found only 3 elements");
    // Too few and too many elements fail differently: three are counted and reported as a length,
    // while a fifth shows up as a missing closing bracket, since the reader stops after four.
    EXPECT_EQ(text_error<PitchInfluenceEnvelope>("(attackMs:1,releaseMs:1,plateauMs:1,easing:(0,0,1,1,1))"),
              "Expected closing `)`");
    EXPECT_EQ(text_error<PitchInfluenceEnvelope>("(attackMs:1,releaseMs:1,plateauMs:1)"),
              "Unexpected missing field named `easing` in `PitchInfluenceEnvelope`");
    // The type name in front of the bracket may be left out, as in the cases above, but when it is
    // present it has to be the right one.
    EXPECT_EQ(text_error<PitchInfluenceEnvelope>(
                  "PitchInfluencePoint(attackMs:1,releaseMs:1,plateauMs:1,easing:(0,0,1,1))"),
              "Expected struct `PitchInfluenceEnvelope` but found `PitchInfluencePoint`");
}

TEST(PitchInfluenceText, PolicyIsAlwaysWrittenWhole) {
    Policy none;
    EXPECT_EQ(write_text(none), "None");
    // Here value() unwraps the parse result, so the check is that parsing succeeded and gave an
    // empty optional, not that it failed.
    EXPECT_FALSE(base::from_object_notation<Policy>("None").value());

    Policy policy = sample_policy();
    const std::string text = write_text(policy);
    // The double bracket after Some is the optional's own bracket followed by that of the unnamed
    // struct. The float 0.6f has to come out as 0.6 and not as the longer digits of its double
    // value, 0.6000000238.
    EXPECT_EQ(text, std::string(
                        R"(Some((id:"vi.north",version:"2",label:"Northern tones",recommendedAmount:0.6,)") +
                        "compression:0.25,envelope:" + kEnvelope +
                        ",contours:[(tone:1,points:[(position:0.0,value:0.0),(position:0.5,value:-0.4),"
                        "(position:1.0,value:-1.0)]),(tone:3,points:[])]))");
    EXPECT_EQ(base::from_object_notation<Policy>(text).value(), policy);

    // This style adds type names and a space after each colon. Only fragments are matched, so its
    // line layout is left open, and the read back shows that the same reader takes both styles.
    const std::string typed = write_text(policy, testing::kScoreText);
    EXPECT_NE(typed.find("Some(PitchInfluencePolicy("), std::string::npos);
    EXPECT_NE(typed.find("envelope: PitchInfluenceEnvelope("), std::string::npos);
    EXPECT_NE(typed.find("PitchInfluencePoint("), std::string::npos);
    EXPECT_EQ(base::from_object_notation<Policy>(typed).value(), policy);

    // An empty contour list and an unknown field.
    auto read = base::from_object_notation<PitchInfluencePolicy>(
        std::string(
            R"((id:"a",version:"b",label:"c",legacy:[(x:1)],recommendedAmount:1,compression:0,envelope:)") +
        kEnvelope + ",contours:[])");
    // Stops the test on a failed read, since the lines below dereference the result.
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_TRUE(read->contours.empty());
    // The unknown field is skipped together with its nested list and is not kept, so writing the
    // policy again drops it.
    EXPECT_EQ(write_text(*read).find("legacy"), std::string::npos);

    // An empty contour list is fine, as shown above, but leaving the field out is an error: it has
    // no default.
    EXPECT_EQ(text_error<PitchInfluencePolicy>(
                  std::string(R"((id:"a",version:"b",label:"c",recommendedAmount:1,)") +
                  "compression:0,envelope:" + kEnvelope + ")"),
              "Unexpected missing field named `contours` in `PitchInfluencePolicy`");
    // The text also lacks most of the other fields, yet the repeated id is what gets reported,
    // because it is met before the struct ends.
    EXPECT_EQ(text_error<PitchInfluencePolicy>(R"((id:"a",id:"b"))"),
              "Unexpected duplicate field named `id` in `PitchInfluencePolicy`");
    // The reader only refuses a tone that its integer type can't hold. Tone 6 reads without error
    // here even though validate() rejects it, so a successful read doesn't mean a valid policy.
    EXPECT_EQ(text_error<PitchInfluenceContour>("(tone:300,points:[])"), "Integer is out of bounds");
    EXPECT_EQ(base::from_object_notation<PitchInfluenceContour>("(tone:6,points:[])")->tone, 6);
}

TEST(PitchInfluenceJson, ObjectsArraysAndNull) {
    EXPECT_FALSE(base::from_json_text<Policy>("null").value());

    // Each struct may be an object or an array in field order, and the two may be mixed: [1, -1]
    // becomes position 1, value -1, and [3, []] becomes tone 3 without points. The unknown "note"
    // is skipped.
    auto policy = base::from_json_text<Policy>(R"({
        "id": "vi.north", "version": "2", "label": "Northern tones", "recommendedAmount": 0.6,
        "compression": 0.25, "note": {"ignored": [1, 2]},
        "envelope": [40, 60, 20, [0, 0, 0.58, 1]],
        "contours": [{"tone": 1, "points": [[0, 0], {"position": 0.5, "value": -0.4}, [1, -1]]}, [3, []]]})");
    ASSERT_TRUE(policy) << policy.error().text();
    EXPECT_EQ(policy->value(), sample_policy());

    auto as_array = base::from_json_text<Policy>(
        R"(["a", "b", "c", 1, 0, {"attackMs": 1, "releaseMs": 2, "plateauMs": 3, "easing": [0, 0, 1, 1]}, []])");
    ASSERT_TRUE(as_array) << as_array.error().text();
    EXPECT_EQ(as_array->value().envelope.plateauMs, 3.0f);

    struct Case {
        const char* text;
        const char* message;
    };
    // Short arrays and wrong types. The error names the innermost struct that failed, with the
    // length found: [[1, [[0]]]] is reported as a point of length 1, not as a bad contour or
    // policy.
    const Case cases[] = {
        {R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]]])",
         "invalid length 6, expected struct PitchInfluencePolicy with 7 elements"},
        {R"("policy")", R"(invalid type: string "policy", expected struct PitchInfluencePolicy)"},
        {R"(["a", "b", "c", 1, 0, [1, 2, 3], []])",
         "invalid length 3, expected struct PitchInfluenceEnvelope with 4 elements"},
        {R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1]], []])",
         "invalid length 3, expected an array of length 4"},
        {R"(["a", "b", "c", 1, 0, {"attackMs": 1, "releaseMs": 2, "plateauMs": 3}, []])",
         "missing field `easing`"},
        {R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]], [[1]]])",
         "invalid length 1, expected struct PitchInfluenceContour with 2 elements"},
        {R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]], [[1, [[0]]]]])",
         "invalid length 1, expected struct PitchInfluencePoint with 2 elements"},
        {R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]], [5]])",
         "invalid type: integer `5`, expected struct PitchInfluenceContour"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_text_error<Policy>(c.text), c.message) << c.text;
    }
    // Surplus elements at three depths and a tone out of range. These texts only have to fail;
    // their messages are deliberately not compared, so "<ok>" is the one answer ruled out.
    for (const char* text : {R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]], [], 8])",
                             R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1, 1]], []])",
                             R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]], [[300, []]]])",
                             R"(["a", "b", "c", 1, 0, [1, 2, 3, [0, 0, 1, 1]], [[1, [[0, 1, 2]]]]])"}) {
        EXPECT_NE(json_text_error<Policy>(text), "<ok>") << text;
    }
}

} // namespace
} // namespace language_protocol
