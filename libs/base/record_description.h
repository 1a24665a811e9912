// What a record's readers need to know about its fields, shared by the
// object-notation reader and both JSON readers, so one set of defaults serves
// every form.
//
// A record is read into a value that already holds the record's defaults; the
// readers only decide which fields are present, report a required one that is
// missing and leave the others untouched. Fields are listed in declaration
// order, which is also the order of the JSON array form.
//
//     // tempo_point.h
//     extern const base::RecordDescription kTempoPointRecord;
//     // record_instances.cpp, the one file per library that defines its
//     // records' descriptions and instantiates their readers and writers
//     const base::RecordDescription kTempoPointRecord{
//         .type_name = "TempoPoint",
//         .fields = {{.name = "tick"}, {.name = "bpm"}},
//     };
//     // Note's lyric: absent in an object means none, in an array it is required.
//     //     {.name = "lyric", .presence = base::FieldPresence::Optional}
//     // TimingEdit's third field, also read as `boundaryOffset`:
//     //     {.name = "boundary_offset", .aliases = {"boundaryOffset"},
//     //      .presence = base::FieldPresence::Default}
//
// A description holds vectors, so it is built when the program starts: define
// it once (not inline in a header), or every file that includes the header
// builds its own copy.
//
// See record_io.h for how a record type uses its description.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class FieldPresence {
    Required, // absent: the missing-field error (object form) or invalid length (array form)
    Default,  // absent: keeps the value it had before reading (the record's default)
    Optional, // absent from an object or a map of fields: keeps its value (none);
              // in the JSON array form it is required like Required
};

struct FieldDescription {
    std::string_view name{};                 // the canonical (wire) name, used in messages
    std::vector<std::string_view> aliases{}; // further names accepted on reading
    FieldPresence presence = FieldPresence::Required;
};

enum class TypeNamePolicy {
    Optional, // the type name may stand before "(" and must then be the record's
    Required, // the type name must stand before "(" (as with explicit_struct_names)
};

enum class UnknownFieldPolicy {
    Skip,  // a field of another name is read as any value and dropped
    Error, // a field of another name fails the read, naming it and the accepted names
};

struct RecordDescription {
    std::string_view type_name{}; // "TempoPoint": messages say "struct TempoPoint"
    std::vector<FieldDescription> fields{};
    TypeNamePolicy type_name_policy = TypeNamePolicy::Optional;
    UnknownFieldPolicy unknown_fields = UnknownFieldPolicy::Skip;

    // Index of the field called `name` or read under it as an alias, or
    // kNoField.
    static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
    std::size_t find(std::string_view name) const {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == name) {
                return i;
            }
            for (std::string_view alias : fields[i].aliases) {
                if (alias == name) {
                    return i;
                }
            }
        }
        return kNoField;
    }

    // "struct TempoPoint" and "struct TempoPoint with 2 elements".
    std::string expectation() const { return "struct " + std::string(type_name); }
    std::string array_expectation() const {
        return expectation() + " with " + std::to_string(fields.size()) + " elements";
    }
};

// The accepted names of an enumeration without data, in declaration order.
struct VariantDescription {
    std::string_view enum_name{}; // "SlurEdge"
    std::vector<std::string_view> names{};

    static constexpr std::size_t kNoVariant = static_cast<std::size_t>(-1);
    std::size_t find(std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        return kNoVariant;
    }
};

// The state of reading one record, kept by the caller and filled by the
// reader's begin_record and next_field. `field` is the index of the field
// whose value is to be read next; `done` is set once the record is complete.
struct RecordCursor {
    const RecordDescription* record = nullptr;
    std::size_t field = 0;
    bool done = false;
    // Internal to the readers.
    std::vector<bool> seen;
    bool array_form = false;
    bool bare = false; // fields without parentheses (unwrap_variant_newtypes)
    bool first = true;
    bool comma = false;
    std::size_t budget_units = 0;
};

// The state of reading a list, a map or a fixed group: `index` counts the
// elements (or entries) read so far; `done` is set at the end.
struct SequenceCursor {
    std::size_t index = 0;
    bool done = false;
    // Internal to the readers.
    std::size_t length = 0;         // expected length of a fixed group
    std::string_view expectation{}; // "an array of length 4"
    bool first = true;
    bool comma = false;
    std::size_t budget_units = 0;
};

// The state of reading an optional value, a single-value record or an
// enumeration variant. `present` tells an optional value was given; `index`
// is the variant read and `has_content` whether it carries a value.
struct WrapCursor {
    bool present = false;
    std::size_t index = 0;
    bool has_content = false;
    // Internal to the readers.
    bool wrapped = false;
    std::size_t budget_units = 0;
};

} // namespace base
