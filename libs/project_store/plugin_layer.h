// One post-pitch plug-in layer of a voice or a track definition: which plug-in
// package runs, and whether it is switched on.
//
// Object-notation form `(package_id: "pkg", enabled: true)`, the type name
// `PluginLayer` optional before "("; `package_id` is required and a missing
// `enabled` reads as true. The legacy JSON score form is an object with the
// same keys or an array of the values in field order.
#pragma once

#include "base/record_fields.h"
#include "base/record_io.h"

#include <string>
#include <tuple>

namespace project_store {

struct PluginLayer {
    std::string package_id;
    bool enabled = true;

    // Same package id bytes and same switch. Two layer lists compare equal
    // when they have the same length and equal layers position by position.
    friend bool operator==(const PluginLayer&, const PluginLayer&) = default;
};

// The two fields in their order, also those of the records that have a
// layer's shape under a name of their own (a pitch-effect preset's layers).
inline constexpr std::tuple kPluginLayerFields{
    base::RecordField{"package_id", &PluginLayer::package_id},
    base::RecordField{"enabled", &PluginLayer::enabled, base::FieldPresence::Default},
};

extern const base::RecordDescription kPluginLayerRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, PluginLayer& layer) {
    return base::read_fields(r, kPluginLayerRecord, kPluginLayerFields, layer);
}

template <class Writer> void write_value(Writer& w, const PluginLayer& layer) {
    base::write_fields<kPluginLayerFields>(w, kPluginLayerRecord.type_name, layer);
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PluginLayer&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PluginLayer&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PluginLayer&);
extern template void write_value(base::ObjectNotationWriter&, const PluginLayer&);
extern template void write_value(base::JsonWriter&, const PluginLayer&);

} // namespace project_store
