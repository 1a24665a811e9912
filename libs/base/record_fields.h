// A record's fields listed once, from which its description, its reader and
// its writers all follow (record_io.h describes the three).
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
//         base::write_fields<kTempoPointFields>(w, kTempoPointRecord.type_name, p);
//     }
//
// Each field's value is read and written with read_value / write_value,
// found by argument-dependent lookup as record_io.h says. The writers put
// the fields in the order of the list, or, for a SortedJsonWriter, in
// ascending byte order of their names; the field list is a template
// argument of write_fields so that either order is settled when compiling.
// A write-only record needs no description: its writer alone uses the list.
#pragma once

#include "base/record_description.h"
#include "base/record_io.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace base {

template <class Record, class Member> struct RecordField {
    std::string_view name;
    Member Record::*member;
    FieldPresence presence = FieldPresence::Required;
};

// A field the writers leave out while it holds its type's empty value (an
// absent optional, an empty list or map, a record equal to its default), so
// that its absence reads back as that very value: the readers treat it as
// FieldPresence::Default.
template <class Record, class Member> struct OmittableField {
    std::string_view name;
    Member Record::*member;
    static constexpr FieldPresence presence = FieldPresence::Default;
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

template <class Reader, class Record, class Member>
typename Reader::Status read_field(Reader& r, const OmittableField<Record, Member>& field, Record& value) {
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

// `value` is the record or a type derived from it.
template <class Writer, class Record, class Member, class Value>
void write_field(Writer& w, const RecordField<Record, Member>& field, const Value& value) {
    write_value(w, value.*field.member);
}

template <class Writer, class Record, class Member, class Value>
void write_field(Writer& w, const OmittableField<Record, Member>& field, const Value& value) {
    write_value(w, value.*field.member);
}

template <class Writer, class Record, class Enum, class Value>
void write_field(Writer& w, const VariantField<Record, Enum>& field, const Value& value) {
    w.write_variant(field.variants->names[static_cast<std::size_t>(value.*field.member)]);
}

// Whether the writers leave the field out of `value`.
template <class Field, class Value> bool left_out(const Field&, const Value&) {
    return false;
}

template <class Record, class Member, class Value>
bool left_out(const OmittableField<Record, Member>& field, const Value& value) {
    return value.*field.member == Member{};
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

// Writers whose records put their fields in ascending byte order of the
// names (SortedJsonWriter).
template <class Writer>
concept FieldSortingWriter = Writer::kSortsFields;

// The positions of `fields` in the order they are written: the list's own,
// or ascending byte order of the names.
template <class... Fields>
constexpr std::array<std::size_t, sizeof...(Fields)> field_order(const std::tuple<Fields...>& fields,
                                                                 bool by_name) {
    std::array<std::size_t, sizeof...(Fields)> order{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (by_name) {
        const std::array<std::string_view, sizeof...(Fields)> names = std::apply(
            [](const auto&... field) {
                return std::array<std::string_view, sizeof...(Fields)>{field.name...};
            },
            fields);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    }
    return order;
}

template <const auto& Fields, bool ByName> inline constexpr auto kFieldOrder = field_order(Fields, ByName);

template <class Writer, class Field, class Value>
void write_member(Writer& w, const Field& field, const Value& value) {
    if (!left_out(field, value)) {
        w.field(field.name);
        write_field(w, field, value);
    }
}

// `w` and `value` go unused for a record without fields.
template <const auto& Fields, bool ByName, class Writer, class Value, std::size_t... I>
void write_members_in_order([[maybe_unused]] Writer& w, [[maybe_unused]] const Value& value,
                            std::index_sequence<I...>) {
    (write_member(w, std::get<kFieldOrder<Fields, ByName>[I]>(Fields), value), ...);
}

// Writes the fields of `value` listed in `Fields` as members of the record
// the writer has open, each as `w.field(name)` and its value; an omittable
// field holding its empty value is left out.
template <const auto& Fields, class Writer, class Value> void write_members(Writer& w, const Value& value) {
    write_members_in_order<Fields, FieldSortingWriter<Writer>>(
        w, value, std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Fields)>>>{});
}

// Writes `value` as a record of `type_name` with the fields listed in
// `Fields`.
template <const auto& Fields, class Writer, class Value>
void write_fields(Writer& w, std::string_view type_name, const Value& value) {
    w.begin_record(type_name);
    write_members<Fields>(w, value);
    w.end_record();
}

} // namespace base
