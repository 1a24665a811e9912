// The fixed message of every validation error, with its data filled in.

#include "language_protocol/validation_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace language_protocol {
namespace {

// Each row builds an error through its factory function and holds the full text expected of it.
// The texts are compared exactly, so any change of wording, quoting or number format shows up
// here.
TEST(ValidationError, EveryCaseHasItsFixedMessage) {
    struct Case {
        ValidationError error;
        std::string message;
    };
    // Rows must stand in the order of the kind enumeration, because the loop checks each row's
    // position against its kind. IDs go into the text unescaped: an empty one leaves two backticks
    // side by side, and p`1 keeps its own. The row number 18446744073709551615 is the largest
    // unsigned 64-bit value and must not be narrowed or printed as negative.
    const std::vector<Case> cases = {
        {ValidationError::incompatible_schema(), "incompatible language schema"},
        {ValidationError::empty(), "engine score is empty"},
        {ValidationError::duplicate_row(""), "duplicate engine row ``"},
        {ValidationError::duplicate_phone("p`1"), "duplicate planned phone `p`1`"},
        {ValidationError::invalid_phone(3), "invalid planned phone 3"},
        {ValidationError::unordered_phones(12), "planned phones are not ordered at 12"},
        {ValidationError::invalid_source_notes("n4.1", 7),
         "planned phone `n4.1` has empty or duplicate source note IDs at 7"},
        {ValidationError::phone_id_mismatch("p1", "p2"),
         "planned phone ID mismatch: expected `p1`, got `p2`"},
        {ValidationError::invalid_row(0), "invalid engine row 0"},
        {ValidationError::discontinuous_rows(1), "engine rows are not continuous at 1"},
        {ValidationError::unsupported_phoneme("nn"), "unsupported engine phoneme `nn`"},
        {ValidationError::invalid_segment_sequence(18446744073709551615u),
         "invalid source segment sequence at row 18446744073709551615"},
        {ValidationError::provenance_mismatch(),
         "engine score provenance or track does not match its phone plan"},
        {ValidationError::row_phone_mismatch(5), "engine row 5 does not match its source phone"},
        {ValidationError::unknown_source_phone("ghost"),
         "engine row references unknown source phone `ghost`"},
        {ValidationError::omitted_phones(), "engine score omitted one or more planned phones"},
        {ValidationError::context_group_count("E", 60, 59), "context group E expected 60 values, got 59"},
        {ValidationError::invalid_pitch_influence_policy(), "invalid pitch influence policy"},
    };
    // A new kind needs a row at its place in the enumeration and a higher number here. A mismatch
    // ends the test before the loop.
    ASSERT_EQ(cases.size(), 18u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The table follows the order of the cases.
        EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
        // Checked apart from the kind, so a factory that sets the right kind but mixes up its data
        // still fails, such as expected and actual values swapped in the context group count.
        EXPECT_EQ(cases[i].error.message(), cases[i].message);
    }
}

} // namespace
} // namespace language_protocol
