// Placement of a reference recording in the mix, stored as the metadata text
// of its audio row.
#pragma once

#include "base/object_notation_reader.h"
#include "base/object_notation_writer.h"
#include "base/record_io.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace project_store {

struct ReferenceSettings {
    std::string source_path;        // the imported file's path, as text
    std::int64_t offset_frames = 0; // where the reference is placed in the mix
    float gain = 1.0f;              // linear gain
    float pan = 0.0f;               // 0.0 is the centre
    bool mute = false;

    // Floats compare numerically: a NaN gain equals nothing.
    friend bool operator==(const ReferenceSettings&, const ReferenceSettings&) = default;
};

// Every field may be missing (it keeps its default); fields of other names
// are skipped; the type name "ReferenceSettings" may stand before "(".
extern const base::RecordDescription kReferenceSettingsRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, ReferenceSettings& s) {
    return base::read_record(r, kReferenceSettingsRecord, [&](std::size_t field) {
        switch (field) {
        case 0:
            return read_value(r, s.source_path);
        case 1:
            return read_value(r, s.offset_frames);
        case 2:
            return read_value(r, s.gain);
        case 3:
            return read_value(r, s.pan);
        default:
            return read_value(r, s.mute);
        }
    });
}

template <class Writer> void write_value(Writer& w, const ReferenceSettings& s) {
    w.begin_record("ReferenceSettings");
    w.field("source_path");
    write_value(w, s.source_path);
    w.field("offset_frames");
    write_value(w, s.offset_frames);
    w.field("gain");
    write_value(w, s.gain);
    w.field("pan");
    write_value(w, s.pan);
    w.field("mute");
    write_value(w, s.mute);
    w.end_record();
}

// The one-line text without the type name:
// (source_path:"guide.wav",offset_frames:0,gain:1.0,pan:0.0,mute:false)
std::expected<std::string, base::ObjectNotationWriteError>
write_reference_settings(const ReferenceSettings& settings);

std::expected<ReferenceSettings, base::ObjectNotationError> read_reference_settings(std::string_view text);

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              ReferenceSettings&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, ReferenceSettings&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, ReferenceSettings&);
extern template void write_value(base::ObjectNotationWriter&, const ReferenceSettings&);
extern template void write_value(base::JsonWriter&, const ReferenceSettings&);

} // namespace project_store
