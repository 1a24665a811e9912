/*
 * Turns a validation error into one line of English. The kind alone picks the sentence, and only
 * the data fields that sentence names are read, so a field set for another case never shows. Ids
 * go between backquotes exactly as stored, without escaping, and numbers are printed as stored,
 * with no offset added.
 */
#include "language_protocol/validation_error.h"

#include <fmt/format.h>

namespace language_protocol {

std::string ValidationError::message() const {
    switch (kind) {
    case Kind::IncompatibleSchema:
        return "incompatible language schema";
    case Kind::Empty:
        return "engine score is empty";
    case Kind::DuplicateRow:
        return fmt::format("duplicate engine row `{}`", text);
    case Kind::DuplicatePhone:
        return fmt::format("duplicate planned phone `{}`", text);
    case Kind::InvalidPhone:
        return fmt::format("invalid planned phone {}", index);
    case Kind::UnorderedPhones:
        return fmt::format("planned phones are not ordered at {}", index);
    case Kind::InvalidSourceNotes:
        return fmt::format("planned phone `{}` has empty or duplicate source note IDs at {}", text, index);
    case Kind::PhoneIdMismatch:
        // Argument order matters: text holds the expected id and found the other one, so
        // phone_id_mismatch("a", "b") ends in "expected `a`, got `b`".
        return fmt::format("planned phone ID mismatch: expected `{}`, got `{}`", text, found);
    case Kind::InvalidRow:
        return fmt::format("invalid engine row {}", index);
    case Kind::DiscontinuousRows:
        return fmt::format("engine rows are not continuous at {}", index);
    case Kind::UnsupportedPhoneme:
        return fmt::format("unsupported engine phoneme `{}`", text);
    case Kind::InvalidSegmentSequence:
        return fmt::format("invalid source segment sequence at row {}", index);
    case Kind::ProvenanceMismatch:
        return "engine score provenance or track does not match its phone plan";
    case Kind::RowPhoneMismatch:
        return fmt::format("engine row {} does not match its source phone", index);
    case Kind::UnknownSourcePhone:
        return fmt::format("engine row references unknown source phone `{}`", text);
    case Kind::OmittedPhones:
        return "engine score omitted one or more planned phones";
    case Kind::ContextGroupCount:
        // Here text is the group's name, not an id, and index is not used.
        return fmt::format("context group {} expected {} values, got {}", text, expected, actual);
    case Kind::InvalidPitchInfluencePolicy:
        return "invalid pitch influence policy";
    }
    // Reached only by a value outside the enumerators; a new kind without its own case would give
    // an empty message.
    return {};
}

} // namespace language_protocol
