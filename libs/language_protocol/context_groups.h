// The full-context label of one engine row: the values of the eleven groups
// P and A to J of the Sinsy full-context label format for singing, each a
// list of texts. This library never interprets the values; it checks their
// counts (validate) and joins them into one label line (serialize).
//
//     groups.validate();    // P 16, A 5, B 5, C 5, D 9, E 60, F 9, G 2, H 2, I 2, J 3 values
//     groups.serialize();   // "p1@p2^p3-...-a1-a2...~j2@j3" without times or line end
#pragma once

#include "base/record_io.h"
#include "language_protocol/validation_error.h"

#include <string>
#include <vector>

namespace language_protocol {

struct ContextGroups {
    std::vector<std::string> p{};
    std::vector<std::string> a{};
    std::vector<std::string> b{};
    std::vector<std::string> c{};
    std::vector<std::string> d{};
    std::vector<std::string> e{};
    std::vector<std::string> f{};
    std::vector<std::string> g{};
    std::vector<std::string> h{};
    std::vector<std::string> i{};
    std::vector<std::string> j{};

    // Success, or ContextGroupCount for the first group (in the order P, A
    // to J) whose number of values differs from the required one.
    Validation validate() const;

    // The label line: each group's values behind their fixed separators,
    // values beyond a group's required number left out, an empty group
    // writing nothing (not even "/A:"). Never fails and does not validate.
    std::string serialize() const;

    friend bool operator==(const ContextGroups&, const ContextGroups&) = default;
};

// ---- reading and writing -----------------------------------------------------

extern const base::RecordDescription kContextGroupsRecord;

// The groups in field order, for code that walks all eleven.
inline std::vector<std::string>* group_at(ContextGroups& groups, std::size_t index) {
    std::vector<std::string>* all[] = {&groups.p, &groups.a, &groups.b, &groups.c, &groups.d, &groups.e,
                                       &groups.f, &groups.g, &groups.h, &groups.i, &groups.j};
    return index < 11 ? all[index] : nullptr;
}
inline const std::vector<std::string>* group_at(const ContextGroups& groups, std::size_t index) {
    return group_at(const_cast<ContextGroups&>(groups), index);
}

template <class Reader> typename Reader::Status read_value(Reader& r, ContextGroups& groups) {
    return base::read_record(r, kContextGroupsRecord, [&](std::size_t field) {
        return base::read_value(r, *group_at(groups, field));
    });
}

template <class Writer> void write_value(Writer& w, const ContextGroups& groups) {
    w.begin_record("ContextGroups");
    for (std::size_t index = 0; index < kContextGroupsRecord.fields.size(); ++index) {
        w.field(kContextGroupsRecord.fields[index].name);
        base::write_value(w, *group_at(groups, index));
    }
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ContextGroups&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, ContextGroups&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, ContextGroups&);
extern template void write_value(base::ObjectNotationWriter&, const ContextGroups&);
extern template void write_value(base::JsonWriter&, const ContextGroups&);

} // namespace language_protocol
