// The phone plan a language module returns for one track: the timed phones to
// be sung, each tied to the note or gap that owns it, with the module's
// diagnostics and provenance.
//
// A planned phone is read as a map: in object-notation text braces with
// quoted keys (`{"id": "p1", "role": anchor, ...}`), in JSON an object only.
// Keys that are neither field names nor the read aliases "start"/"end" are
// kept in `extraKeys` and written back after `note` in byte order of their
// keys. The plan itself is a record (named fields in parentheses; in JSON an
// object or an array of its six values) and drops unknown keys.
//
//     auto plan = base::from_json_value<PhonePlan>(reply["plan"]);
//     if (plan && plan->validate()) store(to_compact_json(*plan));
#pragma once

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/object_notation_reader.h"
#include "base/record_io.h"
#include "language_protocol/diagnostics.h"
#include "language_protocol/validation_error.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace language_protocol {

// The language protocol tag that a phone plan and an engine score carry.
inline constexpr std::string_view kLanguageProtocol = "velmora.language/v2";

// Whether a phone belongs to a note or to a gap.
enum class PhoneOwnerKind { Note, Gap };

// The role of a planned phone. (The editor's phone timing has a PhoneRole of
// its own; this one is the contract's.)
enum class PhoneRole { Pre, Anchor, Tail, Breath };

// "note", "gap".
std::string_view name(PhoneOwnerKind kind);
// "pre", "anchor", "tail", "breath".
std::string_view name(PhoneRole role);

struct PlannedPhone {
    std::string id{};
    std::string ownerId{};                    // the owning note's or gap's id
    std::vector<std::string> sourceNoteIds{}; // written only when not empty
    PhoneOwnerKind ownerKind = PhoneOwnerKind::Note;
    std::string phone{};
    PhoneRole role = PhoneRole::Anchor;
    double weight = 0.0;
    bool ghost = false;
    bool vacuum = false;
    std::optional<double> velocity{}; // written only when present
    std::int64_t start100ns = 0;      // read alias "start"
    std::int64_t end100ns = 0;        // read alias "end"
    std::uint32_t sourceIndex = 0;
    std::uint32_t sourceCount = 1; // 1 when a reader finds none
    std::int32_t tone = 0;
    std::int32_t vowelSign = 0;
    base::JsonValue metadata{}; // required on read; null is a value
    base::JsonValue note{};     // required on read; null is a value
    // Every other key of the phone's map with its value.
    std::map<std::string, base::JsonValue> extraKeys{};

    // Floats compare numerically (a NaN weight equals nothing), JSON values
    // by kind and content.
    friend bool operator==(const PlannedPhone&, const PlannedPhone&) = default;
};

struct PhonePlan {
    std::string protocol{};    // kLanguageProtocol
    std::string trackSchema{}; // kTrackSchema of the authored track
    std::string trackId{};
    std::vector<PlannedPhone> phones{};
    std::vector<Diagnostic> diagnostics{};
    ModuleProvenance provenance{};

    // Success, or the first broken rule: the two tags, a track id and at
    // least one phone, then per phone a unique id, sane owner, times,
    // weight, velocity and source position, distinct non-empty source note
    // ids, strictly rising starts and a phone of the engine inventory.
    Validation validate() const;

    // Mends plans stored by older versions, whose phones read sourceCount 1:
    // in every owner group (by ownerId) holding a phone with sourceIndex >=
    // sourceCount, sets every phone's sourceCount to the group's highest
    // sourceIndex plus 1 (sourceIndex 4294967295 ignored). Returns the number
    // of phones changed; a second run returns 0.
    std::uint64_t repair_legacy_source_counts();

    friend bool operator==(const PhonePlan&, const PhonePlan&) = default;
};

// Compact JSON text, members in declaration order, extra keys after `note`,
// non-finite weight and velocity as null: the stage-cache payload.
std::string to_compact_json(const PhonePlan& plan);
// The plan as a JSON object value (for a finalize request).
base::JsonValue to_json_value(const PhonePlan& plan);

// ---- reading and writing -----------------------------------------------------

extern const base::VariantDescription kPhoneOwnerKindVariants;
inline constexpr std::array kPhoneOwnerKindValues{PhoneOwnerKind::Note, PhoneOwnerKind::Gap};

extern const base::VariantDescription kPhoneRoleVariants;
inline constexpr std::array kPhoneRoleValues{PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail,
                                             PhoneRole::Breath};

extern const base::RecordDescription kPhonePlanRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, PhoneOwnerKind& kind) {
    return base::read_unit_variant(r, kPhoneOwnerKindVariants, kPhoneOwnerKindValues, kind);
}
template <class Writer> void write_value(Writer& w, PhoneOwnerKind kind) {
    w.write_variant(name(kind));
}
template <class Reader> typename Reader::Status read_value(Reader& r, PhoneRole& role) {
    return base::read_unit_variant(r, kPhoneRoleVariants, kPhoneRoleValues, role);
}
template <class Writer> void write_value(Writer& w, PhoneRole role) {
    w.write_variant(name(role));
}

// A planned phone is a map with retained extra keys, which the generic
// record reader cannot express; these read it by hand (phone_plan.cpp).
base::ObjectNotationReader::Status read_value(base::ObjectNotationReader& r, PlannedPhone& phone);
base::JsonTextReader::Status read_value(base::JsonTextReader& r, PlannedPhone& phone);
base::JsonValueReader::Status read_value(base::JsonValueReader& r, PlannedPhone& phone);
// A phone from its plain JSON value, as JsonValueReader reads it; and so for
// any other reader of an already parsed reply.
base::JsonValueReader::Status read_planned_phone(const nlohmann::json& value, PlannedPhone& phone);
template <class Reader> typename Reader::Status read_value(Reader& r, PlannedPhone& phone) {
    base::JsonValue value;
    if (auto s = r.read(value); !s) {
        return s;
    }
    return read_planned_phone(value.value, phone);
}

template <class Writer> void write_value(Writer& w, const PlannedPhone& phone) {
    w.begin_map();
    w.key("id");
    w.write(phone.id);
    w.key("ownerId");
    w.write(phone.ownerId);
    if (!phone.sourceNoteIds.empty()) {
        w.key("sourceNoteIds");
        base::write_value(w, phone.sourceNoteIds);
    }
    w.key("ownerKind");
    write_value(w, phone.ownerKind);
    w.key("phone");
    w.write(phone.phone);
    w.key("role");
    write_value(w, phone.role);
    w.key("weight");
    w.write(phone.weight);
    w.key("ghost");
    w.write(phone.ghost);
    w.key("vacuum");
    w.write(phone.vacuum);
    if (phone.velocity) {
        w.key("velocity");
        base::write_value(w, phone.velocity);
    }
    w.key("start100ns");
    w.write(phone.start100ns);
    w.key("end100ns");
    w.write(phone.end100ns);
    w.key("sourceIndex");
    w.write(phone.sourceIndex);
    w.key("sourceCount");
    w.write(phone.sourceCount);
    w.key("tone");
    w.write(phone.tone);
    w.key("vowelSign");
    w.write(phone.vowelSign);
    w.key("metadata");
    w.write(phone.metadata);
    w.key("note");
    w.write(phone.note);
    for (const auto& [key, value] : phone.extraKeys) {
        w.key(key);
        w.write(value);
    }
    w.end_map();
}

template <class Reader> typename Reader::Status read_value(Reader& r, PhonePlan& plan) {
    return base::read_record(r, kPhonePlanRecord, [&](std::size_t field) -> typename Reader::Status {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, plan.protocol);
        case 1:
            return read_value(r, plan.trackSchema);
        case 2:
            return read_value(r, plan.trackId);
        case 3:
            return read_value(r, plan.phones);
        case 4:
            return read_value(r, plan.diagnostics);
        default:
            return read_value(r, plan.provenance);
        }
    });
}

template <class Writer> void write_value(Writer& w, const PhonePlan& plan) {
    w.begin_record("PhonePlan");
    w.field("protocol");
    w.write(plan.protocol);
    w.field("trackSchema");
    w.write(plan.trackSchema);
    w.field("trackId");
    w.write(plan.trackId);
    w.field("phones");
    base::write_value(w, plan.phones);
    w.field("diagnostics");
    base::write_value(w, plan.diagnostics);
    w.field("provenance");
    write_value(w, plan.provenance);
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PhonePlan&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PhonePlan&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PhonePlan&);
extern template void write_value(base::ObjectNotationWriter&, const PhonePlan&);
extern template void write_value(base::JsonWriter&, const PhonePlan&);
extern template void write_value(base::ObjectNotationWriter&, const PlannedPhone&);
extern template void write_value(base::JsonWriter&, const PlannedPhone&);

} // namespace language_protocol
