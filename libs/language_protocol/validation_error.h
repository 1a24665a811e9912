// The one error of every validator of the contract library: a phone plan, an
// engine score, the label groups of an engine row and a pitch-influence
// policy answer success or the first rule they break, as one of these cases.
//
// Callers use only the message text:
//
//     if (auto checked = plan.validate(); !checked)
//         return fail(checked.error().message());   // "invalid planned phone 3"
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace language_protocol {

struct ValidationError {
    // The cases, in this order; the comment gives each one's message.
    enum class Kind {
        IncompatibleSchema,     // "incompatible language schema"
        Empty,                  // "engine score is empty" (also an empty phone plan)
        DuplicateRow,           // "duplicate engine row `{text}`"
        DuplicatePhone,         // "duplicate planned phone `{text}`"
        InvalidPhone,           // "invalid planned phone {index}"
        UnorderedPhones,        // "planned phones are not ordered at {index}"
        InvalidSourceNotes,     // "planned phone `{text}` has empty or duplicate source note IDs at {index}"
        PhoneIdMismatch,        // "planned phone ID mismatch: expected `{text}`, got `{found}`"
        InvalidRow,             // "invalid engine row {index}"
        DiscontinuousRows,      // "engine rows are not continuous at {index}"
        UnsupportedPhoneme,     // "unsupported engine phoneme `{text}`"
        InvalidSegmentSequence, // "invalid source segment sequence at row {index}"
        ProvenanceMismatch,     // "engine score provenance or track does not match its phone plan"
        RowPhoneMismatch,       // "engine row {index} does not match its source phone"
        UnknownSourcePhone,     // "engine row references unknown source phone `{text}`"
        OmittedPhones,          // "engine score omitted one or more planned phones"
        ContextGroupCount,      // "context group {text} expected {expected} values, got {actual}"
        InvalidPitchInfluencePolicy, // "invalid pitch influence policy"
    };

    Kind kind = Kind::IncompatibleSchema;
    // The data of the case, copied from the validated record; unused fields
    // stay empty or zero.
    std::string text{};         // row id, phone id, phoneme, group name, expected phone id
    std::string found{};        // PhoneIdMismatch: the phone id found
    std::uint64_t index = 0;    // index of the phone or row
    std::uint64_t expected = 0; // ContextGroupCount: the required number of values
    std::uint64_t actual = 0;   // ContextGroupCount: the number found

    static ValidationError incompatible_schema() { return {.kind = Kind::IncompatibleSchema}; }
    static ValidationError empty() { return {.kind = Kind::Empty}; }
    static ValidationError duplicate_row(std::string row_id) {
        return {.kind = Kind::DuplicateRow, .text = std::move(row_id)};
    }
    static ValidationError duplicate_phone(std::string phone_id) {
        return {.kind = Kind::DuplicatePhone, .text = std::move(phone_id)};
    }
    static ValidationError invalid_phone(std::uint64_t index) {
        return {.kind = Kind::InvalidPhone, .index = index};
    }
    static ValidationError unordered_phones(std::uint64_t index) {
        return {.kind = Kind::UnorderedPhones, .index = index};
    }
    static ValidationError invalid_source_notes(std::string phone_id, std::uint64_t index) {
        return {.kind = Kind::InvalidSourceNotes, .text = std::move(phone_id), .index = index};
    }
    static ValidationError phone_id_mismatch(std::string expected_id, std::string found_id) {
        return {.kind = Kind::PhoneIdMismatch, .text = std::move(expected_id), .found = std::move(found_id)};
    }
    static ValidationError invalid_row(std::uint64_t index) {
        return {.kind = Kind::InvalidRow, .index = index};
    }
    static ValidationError discontinuous_rows(std::uint64_t index) {
        return {.kind = Kind::DiscontinuousRows, .index = index};
    }
    static ValidationError unsupported_phoneme(std::string phoneme) {
        return {.kind = Kind::UnsupportedPhoneme, .text = std::move(phoneme)};
    }
    static ValidationError invalid_segment_sequence(std::uint64_t index) {
        return {.kind = Kind::InvalidSegmentSequence, .index = index};
    }
    static ValidationError provenance_mismatch() { return {.kind = Kind::ProvenanceMismatch}; }
    static ValidationError row_phone_mismatch(std::uint64_t index) {
        return {.kind = Kind::RowPhoneMismatch, .index = index};
    }
    static ValidationError unknown_source_phone(std::string source_phone_id) {
        return {.kind = Kind::UnknownSourcePhone, .text = std::move(source_phone_id)};
    }
    static ValidationError omitted_phones() { return {.kind = Kind::OmittedPhones}; }
    static ValidationError context_group_count(std::string group, std::uint64_t expected,
                                               std::uint64_t actual) {
        return {.kind = Kind::ContextGroupCount,
                .text = std::move(group),
                .expected = expected,
                .actual = actual};
    }
    static ValidationError invalid_pitch_influence_policy() {
        return {.kind = Kind::InvalidPitchInfluencePolicy};
    }

    // The fixed English message with the data filled in, e.g.
    // "context group E expected 60 values, got 59".
    std::string message() const;

    friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// What every validator returns.
using Validation = std::expected<void, ValidationError>;

} // namespace language_protocol
