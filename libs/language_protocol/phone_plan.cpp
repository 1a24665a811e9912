#include "language_protocol/phone_plan.h"

#include "base/json_value_writer.h"
#include "language_protocol/authored_track.h"
#include "language_protocol/phoneme_inventory.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace language_protocol {

std::string_view name(PhoneOwnerKind kind) {
    return kind == PhoneOwnerKind::Gap ? "gap" : "note";
}

std::string_view name(PhoneRole role) {
    switch (role) {
    case PhoneRole::Pre:
        return "pre";
    case PhoneRole::Anchor:
        return "anchor";
    case PhoneRole::Tail:
        return "tail";
    case PhoneRole::Breath:
        return "breath";
    }
    return "anchor";
}

// ---- reading a planned phone -------------------------------------------------

namespace {

// The fields of a planned phone in declaration order (extraKeys aside).
enum PhoneField : std::size_t {
    kId,
    kOwnerId,
    kSourceNoteIds,
    kOwnerKind,
    kPhone,
    kRole,
    kWeight,
    kGhost,
    kVacuum,
    kVelocity,
    kStart,
    kEnd,
    kSourceIndex,
    kSourceCount,
    kTone,
    kVowelSign,
    kMetadata,
    kNote,
    kFieldCount,
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames{
    "id",          "ownerId",     "sourceNoteIds", "ownerKind", "phone",      "role",
    "weight",      "ghost",       "vacuum",        "velocity",  "start100ns", "end100ns",
    "sourceIndex", "sourceCount", "tone",          "vowelSign", "metadata",   "note"};

// Fields a reader fills in when the key is missing.
constexpr bool has_default(std::size_t field) {
    return field == kSourceNoteIds || field == kVelocity || field == kSourceCount;
}

// The field named by `key`, or kFieldCount for an extra key.
std::size_t find_field(std::string_view key) {
    if (key == "start") {
        return kStart;
    }
    if (key == "end") {
        return kEnd;
    }
    auto it = std::find(kFieldNames.begin(), kFieldNames.end(), key);
    return static_cast<std::size_t>(it - kFieldNames.begin());
}

// The readers' errors for a field given twice or not at all. The JSON texts
// are the fixed ones of every JSON record reader; the object-notation texts
// follow that reader's wording for records, at the reader's position.
base::ObjectNotationReader::Status duplicate_field(const base::ObjectNotationReader& r,
                                                   std::string_view field) {
    return r.error_here(base::ObjectNotationErrorKind::DuplicateField,
                        fmt::format("Unexpected duplicate field named `{}` in `PlannedPhone`", field));
}
base::ObjectNotationReader::Status missing_field(const base::ObjectNotationReader& r,
                                                 std::string_view field) {
    return r.error_here(base::ObjectNotationErrorKind::MissingField,
                        fmt::format("Unexpected missing field named `{}` in `PlannedPhone`", field));
}
template <class JsonReader>
std::unexpected<base::JsonError> duplicate_field(const JsonReader&, std::string_view field) {
    return std::unexpected(base::JsonError{fmt::format("duplicate field `{}`", field)});
}
template <class JsonReader>
std::unexpected<base::JsonError> missing_field(const JsonReader&, std::string_view field) {
    return std::unexpected(base::JsonError{fmt::format("missing field `{}`", field)});
}

template <class Reader>
typename Reader::Status read_phone_field(Reader& r, PlannedPhone& phone, std::size_t field) {
    using base::read_value;
    switch (field) {
    case kId:
        return read_value(r, phone.id);
    case kOwnerId:
        return read_value(r, phone.ownerId);
    case kSourceNoteIds:
        return read_value(r, phone.sourceNoteIds);
    case kOwnerKind:
        return read_value(r, phone.ownerKind);
    case kPhone:
        return read_value(r, phone.phone);
    case kRole:
        return read_value(r, phone.role);
    case kWeight:
        return read_value(r, phone.weight);
    case kGhost:
        return read_value(r, phone.ghost);
    case kVacuum:
        return read_value(r, phone.vacuum);
    case kVelocity:
        return read_value(r, phone.velocity);
    case kStart:
        return read_value(r, phone.start100ns);
    case kEnd:
        return read_value(r, phone.end100ns);
    case kSourceIndex:
        return read_value(r, phone.sourceIndex);
    case kSourceCount:
        return read_value(r, phone.sourceCount);
    case kTone:
        return read_value(r, phone.tone);
    case kVowelSign:
        return read_value(r, phone.vowelSign);
    case kMetadata:
        return read_value(r, phone.metadata);
    default:
        return read_value(r, phone.note);
    }
}

// Reads the members of the phone's map, once it is open: named fields by
// their types, every other key held as a JSON value and entered into
// extraKeys once the map is complete.
template <class Reader>
typename Reader::Status read_phone_members(Reader& r, base::SequenceCursor& cursor, PlannedPhone& phone) {
    phone = PlannedPhone{};
    std::array<bool, kFieldCount> seen{};
    std::vector<std::pair<std::string, base::JsonValue>> extra;
    std::string key;
    while (true) {
        if (auto s = r.next_key(cursor, key); !s) {
            return s;
        }
        if (cursor.done) {
            break;
        }
        std::size_t field = find_field(key);
        if (field == kFieldCount) {
            base::JsonValue value;
            if (auto s = r.read(value); !s) {
                return s;
            }
            extra.emplace_back(std::move(key), std::move(value));
            continue;
        }
        if (seen[field]) {
            return duplicate_field(r, kFieldNames[field]);
        }
        seen[field] = true;
        if (auto s = read_phone_field(r, phone, field); !s) {
            return s;
        }
    }
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        if (!seen[field] && !has_default(field)) {
            return missing_field(r, kFieldNames[field]);
        }
    }
    // Only text can hold a key twice; of an extra key the later value wins.
    for (auto& [name, value] : extra) {
        phone.extraKeys.insert_or_assign(std::move(name), std::move(value));
    }
    return {};
}

template <class Reader> typename Reader::Status read_phone_map(Reader& r, PlannedPhone& phone) {
    base::SequenceCursor cursor;
    if (auto s = r.begin_map(cursor); !s) {
        return s;
    }
    return read_phone_members(r, cursor, phone);
}

// JSON text: the members are read in one pass over the text, so that a key
// given twice is seen (a parsed value would keep only the later one). A value
// that is no object is reported as the record it should have been.
base::JsonTextReader::Status read_phone_from_json(base::JsonTextReader& r, PlannedPhone& phone) {
    base::SequenceCursor cursor;
    if (auto s = r.begin_map(cursor); !s) {
        constexpr std::string_view kPrefix = "invalid type: ";
        constexpr std::string_view kSuffix = ", expected a map";
        std::string& message = s.error().message;
        if (message.starts_with(kPrefix) && message.ends_with(kSuffix)) {
            const std::string found =
                message.substr(kPrefix.size(), message.size() - kPrefix.size() - kSuffix.size());
            message = base::invalid_type_message(found, "struct PlannedPhone");
        }
        return s;
    }
    return read_phone_members(r, cursor, phone);
}

} // namespace

base::ObjectNotationReader::Status read_value(base::ObjectNotationReader& r, PlannedPhone& phone) {
    return read_phone_map(r, phone);
}

base::JsonTextReader::Status read_value(base::JsonTextReader& r, PlannedPhone& phone) {
    return read_phone_from_json(r, phone);
}

base::JsonValueReader::Status read_value(base::JsonValueReader& r, PlannedPhone& phone) {
    base::JsonValue value;
    if (auto s = r.read(value); !s) {
        return s;
    }
    return read_planned_phone(value.value, phone);
}

// JSON value: the phone must be an object; its members are read from it.
base::JsonValueReader::Status read_planned_phone(const nlohmann::json& value, PlannedPhone& phone) {
    if (!value.is_object()) {
        return std::unexpected(base::JsonError{
            base::invalid_type_message(base::describe_json_value(value), "struct PlannedPhone")});
    }
    base::JsonValueReader members(value);
    return read_phone_map(members, phone);
}

// ---- writing -------------------------------------------------------------------

std::string to_compact_json(const PhonePlan& plan) {
    return base::to_json(plan);
}

base::JsonValue to_json_value(const PhonePlan& plan) {
    return base::to_json_value(plan);
}

// ---- validation and repair -------------------------------------------------------

namespace {

// Empty texts or a text given twice.
bool bad_source_notes(const std::vector<std::string>& ids) {
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (id.empty() || !seen.insert(id).second) {
            return true;
        }
    }
    return false;
}

bool is_sane(const PlannedPhone& phone) {
    bool weight_ok = std::isfinite(phone.weight) && phone.weight > 0.0;
    bool velocity_ok = !phone.velocity || std::isfinite(*phone.velocity);
    return !phone.ownerId.empty() && phone.end100ns > phone.start100ns && weight_ok && velocity_ok &&
           phone.sourceCount != 0 && phone.sourceIndex < phone.sourceCount;
}

} // namespace

Validation PhonePlan::validate() const {
    if (protocol != kLanguageProtocol || trackSchema != kTrackSchema) {
        return std::unexpected(ValidationError::incompatible_schema());
    }
    if (trackId.empty() || phones.empty()) {
        return std::unexpected(ValidationError::empty());
    }
    std::unordered_set<std::string_view> ids;
    ids.reserve(phones.size());
    for (std::size_t index = 0; index < phones.size(); ++index) {
        const PlannedPhone& phone = phones[index];
        if (!ids.insert(phone.id).second) {
            return std::unexpected(ValidationError::duplicate_phone(phone.id));
        }
        if (!is_sane(phone)) {
            return std::unexpected(ValidationError::invalid_phone(index));
        }
        if (bad_source_notes(phone.sourceNoteIds)) {
            return std::unexpected(ValidationError::invalid_source_notes(phone.id, index));
        }
        if (index > 0 && !(phones[index - 1].start100ns < phone.start100ns)) {
            return std::unexpected(ValidationError::unordered_phones(index));
        }
        if (!is_engine_phoneme(phone.phone)) {
            return std::unexpected(ValidationError::unsupported_phoneme(phone.phone));
        }
    }
    return {};
}

std::uint64_t PhonePlan::repair_legacy_source_counts() {
    constexpr std::uint32_t kUnplaced = std::numeric_limits<std::uint32_t>::max();
    std::unordered_map<std::string_view, std::uint32_t> needed; // highest sourceIndex + 1 per owner
    std::unordered_set<std::string_view> broken;
    for (const PlannedPhone& phone : phones) {
        if (phone.sourceIndex == kUnplaced) {
            continue;
        }
        std::uint32_t& count = needed[phone.ownerId];
        count = std::max(count, phone.sourceIndex + 1);
        if (phone.sourceIndex >= phone.sourceCount) {
            broken.insert(phone.ownerId);
        }
    }
    if (broken.empty()) {
        return 0;
    }
    // The keys view the phones' own ownerId texts, which stay untouched below.
    std::uint64_t changed = 0;
    for (PlannedPhone& phone : phones) {
        if (!broken.contains(phone.ownerId)) {
            continue;
        }
        std::uint32_t count = needed.at(phone.ownerId);
        if (phone.sourceCount != count) {
            phone.sourceCount = count;
            ++changed;
        }
    }
    return changed;
}

} // namespace language_protocol
