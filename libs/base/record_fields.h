// A record's fields listed once, from which its description, its reader and
// its writer all follow (record_io.h describes the three).
//
//     struct TempoPoint { std::uint32_t tick = 0; double bpm = 120.0; };
//
//     inline constexpr std::tuple kTempoPointFields{
//         base::RecordField{"tick", &TempoPoint::tick},
//         base::RecordField{"bpm", &TempoPoint::bpm, base::FieldPresence::Default},
//     };
//     const base::RecordDescription kTempoPointRecord = base::describe_record("TempoPoint",
//     kTempoPointFields);
//
//     template <class Reader> typename Reader::Status read_value(Reader& r, TempoPoint& p) {
//         return base::read_fields(r, kTempoPointRecord, kTempoPointFields, p);
//     }
//     template <class Writer> void write_value(Writer& w, const TempoPoint& p) {
//         base::write_fields(w, kTempoPointRecord, kTempoPointFields, p);
//     }
//
// Each field's value is read and written with read_value / write_value,
// found by argument-dependent lookup as record_io.h says; the writer puts
// the fields in the order of the list.
#pragma once

#include "base/record_description.h"
#include "base/record_io.h"

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace base {

template <class Record, class Member> struct RecordField {
    std::string_view name;
    Member Record::*member;
    FieldPresence presence = FieldPresence::Required;
};

// A field holding an enumeration without data, written as the name of its
// variant: `variants->names[i]` names the enumerator of value i.
template <class Record, class Enum> struct VariantField {
    std::string_view name;
    Enum Record::*member;
    const VariantDescription* variants;
    FieldPresence presence = FieldPresence::Required;
};

template <class Reader, class Record, class Member>
typename Reader::Status read_field(Reader& r, const RecordField<Record, Member>& field, Record& value) {
    return read_value(r, value.*field.member);
}

template <class Reader, class Record, class Enum>
typename Reader::Status read_field(Reader& r, const VariantField<Record, Enum>& field, Record& value) {
    std::size_t index = 0;
    if (auto s = r.read_unit_variant(*field.variants, index); !s) {
        return s;
    }
    value.*field.member = static_cast<Enum>(index);
    return {};
}

template <class Writer, class Record, class Member>
void write_field(Writer& w, const RecordField<Record, Member>& field, const Record& value) {
    write_value(w, value.*field.member);
}

template <class Writer, class Record, class Enum>
void write_field(Writer& w, const VariantField<Record, Enum>& field, const Record& value) {
    w.write_variant(field.variants->names[static_cast<std::size_t>(value.*field.member)]);
}

// The description of a record whose fields are `fields`, in their order.
template <class... Fields>
RecordDescription describe_record(std::string_view type_name, const std::tuple<Fields...>& fields) {
    RecordDescription record{.type_name = type_name};
    std::apply(
        [&](const auto&... field) {
            (record.fields.push_back({.name = field.name, .presence = field.presence}), ...);
        },
        fields);
    return record;
}

// Reads the fields of `value` in the order the text gives them; `record` is
// the description made from `fields`.
template <class Reader, class Record, class... Fields>
typename Reader::Status read_fields(Reader& r, const RecordDescription& record,
                                    const std::tuple<Fields...>& fields, Record& value) {
    return read_record(r, record, [&](std::size_t index) {
        typename Reader::Status status{};
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((index == I ? (status = read_field(r, std::get<I>(fields), value), true) : false) || ...);
        }
        (std::index_sequence_for<Fields...>{});
        return status;
    });
}

// Writes `value` as a record of `record`'s type name, its fields in the
// order of `fields`.
template <class Writer, class Record, class... Fields>
void write_fields(Writer& w, const RecordDescription& record, const std::tuple<Fields...>& fields,
                  const Record& value) {
    w.begin_record(record.type_name);
    std::apply([&](const auto&... field) { ((w.field(field.name), write_field(w, field, value)), ...); },
               fields);
    w.end_record();
}

} // namespace base
