// One user-made shift of a phone boundary: the planned phone it names and how
// far that phone's start boundary moves, in signed units of 100 ns. Lists of
// edits keep their order; nothing here sorts them or checks for duplicates.
//
// Read from object-notation text (score text, track definitions) and from
// legacy JSON score files, where an edit may also be the two-element array
// [phoneId, offset]; the offset is also read under the alias
// `boundaryOffset` and always written as `boundaryOffset100ns`.
#pragma once

#include "base/record_io.h"

#include <cstdint>
#include <string>

namespace language_protocol {

struct TimingEdit {
    std::string phoneId{};
    std::int64_t boundaryOffset100ns = 0; // positive moves the boundary later

    friend bool operator==(const TimingEdit&, const TimingEdit&) = default;
};

extern const base::RecordDescription kTimingEditRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, TimingEdit& edit) {
    return base::read_record(r, kTimingEditRecord, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, edit.phoneId) : read_value(r, edit.boundaryOffset100ns);
    });
}

template <class Writer> void write_value(Writer& w, const TimingEdit& edit) {
    w.begin_record("TimingEdit");
    w.field("phoneId");
    w.write(edit.phoneId);
    w.field("boundaryOffset100ns");
    w.write(edit.boundaryOffset100ns);
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, TimingEdit&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, TimingEdit&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, TimingEdit&);
extern template void write_value(base::ObjectNotationWriter&, const TimingEdit&);
extern template void write_value(base::JsonWriter&, const TimingEdit&);

} // namespace language_protocol
