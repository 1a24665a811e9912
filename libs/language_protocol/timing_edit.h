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

inline const base::RecordDescription kTimingEditRecord{
    .type_name = "TimingEdit",
    .fields = {{.name = "phoneId"}, {.name = "boundaryOffset100ns", .aliases = {"boundaryOffset"}}},
};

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

} // namespace language_protocol
