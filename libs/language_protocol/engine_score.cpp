/*
 * Checks an engine score in two stages and writes it as compact JSON. The first stage walks the
 * rows once and needs nothing but the score; the second runs it again, then compares the rows with
 * a phone plan. Both stop at the first broken rule, so the order of the checks decides which error
 * a caller sees. The lookup tables hold views into the score's and plan's own strings, which must
 * stay unchanged during a call.
 */
#include "language_protocol/engine_score.h"

#include "language_protocol/phoneme_inventory.h"

#include <unordered_map>
#include <unordered_set>

namespace language_protocol {

std::string to_compact_json(const EngineScore& score) {
    return base::to_json(score);
}

Validation EngineScore::validate() const {
    if (kind != kEngineScoreKind || protocol != kLanguageProtocol) {
        return std::unexpected(ValidationError::incompatible_schema());
    }
    if (rows.empty()) {
        return std::unexpected(ValidationError::empty());
    }
    std::unordered_set<std::string_view> row_ids;
    std::unordered_map<std::string_view, std::uint64_t> segments; // rows seen per source phone
    row_ids.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const EngineRow& row = rows[index];
        if (!row_ids.insert(row.rowId).second) {
            return std::unexpected(ValidationError::duplicate_row(row.rowId));
        }
        if (row.sourcePhoneId.empty() || !(row.end100ns > row.start100ns)) {
            return std::unexpected(ValidationError::invalid_row(index));
        }
        // Times must meet exactly, without tolerance: after a row ending at 500, a start of 499 or
        // 501 fails. The first row may start anywhere.
        if (index > 0 && row.start100ns != rows[index - 1].end100ns) {
            return std::unexpected(ValidationError::discontinuous_rows(index));
        }
        if (!is_engine_phoneme(row.phoneme)) {
            return std::unexpected(ValidationError::unsupported_phoneme(row.phoneme));
        }
        // A new phone's count starts at 0. Counting per phone lets its rows lie apart: a/0, b/0,
        // a/1 passes, while a/0, a/2 fails at the second row.
        std::uint64_t& earlier = segments[row.sourcePhoneId];
        if (row.segmentIndex != earlier) {
            return std::unexpected(ValidationError::invalid_segment_sequence(index));
        }
        ++earlier;
        if (row.contexts) {
            if (auto checked = row.contexts->validate(); !checked) {
                return checked;
            }
        }
    }
    return {};
}

namespace {

// The row renders the phone: the same phoneme, and tied to the phone's owner
// by the owner's kind of id only.
bool row_matches(const EngineRow& row, const PlannedPhone& phone) {
    if (row.phoneme != phone.phone) {
        return false;
    }
    // A row carrying both ids, or neither, matches no phone.
    if (phone.ownerKind == PhoneOwnerKind::Gap) {
        return row.gapId && *row.gapId == phone.ownerId && !row.noteId;
    }
    return row.noteId && *row.noteId == phone.ownerId && !row.gapId;
}

} // namespace

Validation EngineScore::validate_against(const PhonePlan& plan) const {
    if (auto checked = validate(); !checked) {
        return checked;
    }
    if (auto checked = plan.validate(); !checked) {
        return checked;
    }
    // Provenance is compared member by member, so a route in another order is also a mismatch.
    if (trackId != plan.trackId || provenance != plan.provenance) {
        return std::unexpected(ValidationError::provenance_mismatch());
    }
    // The plan has passed its validation, so its phone ids are unique.
    std::unordered_map<std::string_view, std::size_t> phone_at;
    phone_at.reserve(plan.phones.size());
    for (std::size_t index = 0; index < plan.phones.size(); ++index) {
        phone_at.emplace(plan.phones[index].id, index);
    }
    // One flag per phone, since several rows may render the same phone and a row count would not
    // reveal a skipped one.
    std::vector<bool> realised(plan.phones.size(), false);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const EngineRow& row = rows[index];
        auto found = phone_at.find(row.sourcePhoneId);
        if (found == phone_at.end()) {
            return std::unexpected(ValidationError::unknown_source_phone(row.sourcePhoneId));
        }
        realised[found->second] = true;
        if (!row_matches(row, plan.phones[found->second])) {
            return std::unexpected(ValidationError::row_phone_mismatch(index));
        }
    }
    if (std::find(realised.begin(), realised.end(), false) != realised.end()) {
        return std::unexpected(ValidationError::omitted_phones());
    }
    return {};
}

} // namespace language_protocol
