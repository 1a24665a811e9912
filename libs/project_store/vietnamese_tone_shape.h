// The envelope of the Vietnamese tone shaping, carried by every voice of the
// score and by every track definition.
//
// Object-notation form `(compression: 1.0, attack_ms: 80.0, release_ms: 120.0,
// plateau_ms: 80.0, easing: (0.0, 0.0, 0.58, 1.0))`, the type name
// `VietnameseToneShape` optional before "("; every field may be absent and
// then takes the default below, and `easing` holds exactly four numbers. The
// legacy JSON score form is an object with the same keys (easing an array of
// four) or an array of the values in field order.
#pragma once

#include "base/record_io.h"

#include <array>
#include <cstddef>

namespace project_store {

struct VietnameseToneShape {
    float compression = 1.0f;
    float attack_ms = 80.0f;   // milliseconds
    float release_ms = 120.0f; // milliseconds
    float plateau_ms = 80.0f;  // milliseconds
    std::array<float, 4> easing{0.0f, 0.0f, 0.58f, 1.0f};

    // All eight numbers equal as floats: a NaN equals nothing, 0.0 equals -0.0.
    friend bool operator==(const VietnameseToneShape&, const VietnameseToneShape&) = default;
};

extern const base::RecordDescription kVietnameseToneShapeRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, VietnameseToneShape& shape) {
    return base::read_record(r, kVietnameseToneShapeRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, shape.compression);
        case 1:
            return read_value(r, shape.attack_ms);
        case 2:
            return read_value(r, shape.release_ms);
        case 3:
            return read_value(r, shape.plateau_ms);
        default:
            return read_value(r, shape.easing);
        }
    });
}

template <class Writer> void write_value(Writer& w, const VietnameseToneShape& shape) {
    w.begin_record("VietnameseToneShape");
    w.field("compression");
    w.write(shape.compression);
    w.field("attack_ms");
    w.write(shape.attack_ms);
    w.field("release_ms");
    w.write(shape.release_ms);
    w.field("plateau_ms");
    w.write(shape.plateau_ms);
    w.field("easing");
    base::write_value(w, shape.easing);
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              VietnameseToneShape&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, VietnameseToneShape&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, VietnameseToneShape&);
extern template void write_value(base::ObjectNotationWriter&, const VietnameseToneShape&);
extern template void write_value(base::JsonWriter&, const VietnameseToneShape&);

} // namespace project_store
