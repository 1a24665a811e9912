// Components of an authored track: tempo and meter points, the track's extent
// and the gaps between its notes. Plain values; positions are ticks at the
// enclosing record's ppq. Nothing here checks values: any tick, any tempo and
// an end before its start are held, written and read unchanged.
//
// Each record has read_value/write_value templates that serve the
// object-notation reader and writer and the JSON readers and writer alike
// (base/record_io.h); they are found by argument-dependent lookup, so the
// records nest in the authored track and in the score text.
#pragma once

#include "base/json_value.h"
#include "base/record_io.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace language_protocol {

// A map from text to JSON value, held (and written) in ascending byte order
// of its keys: the extra data carried for language modules.
using Extensions = std::map<std::string, base::JsonValue>;

// One point of a tempo map.
struct TempoPoint {
    std::uint32_t tick = 0;
    double bpm = 0.0; // beats per minute, one beat being ppq ticks

    // A NaN bpm equals nothing, itself included; 0.0 equals -0.0.
    friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

// One point of a meter map.
struct MeterPoint {
    std::uint32_t tick = 0;
    std::uint32_t beats = 0;    // beats per bar
    std::uint32_t beatType = 0; // note value of one beat (4 = quarter note)

    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

// The span of ticks a track covers.
struct TrackExtent {
    std::uint32_t startTick = 0;
    std::uint32_t endTick = 0;

    friend bool operator==(const TrackExtent&, const TrackExtent&) = default;
};

// What fills a gap. Also entries of the engine phoneme inventory.
enum class GapKind { Pau, Sil, Br };

// "pau", "sil", "br".
std::string_view name(GapKind kind);

// A stretch of a track outside its notes.
struct AuthoredGap {
    std::string id{};
    std::uint32_t startTick = 0;
    std::uint32_t endTick = 0;
    GapKind kind = GapKind::Pau;
    Extensions extensions{}; // written only when not empty

    friend bool operator==(const AuthoredGap&, const AuthoredGap&) = default;
};

// ---- reading and writing -----------------------------------------------------

extern const base::RecordDescription kTempoPointRecord;

extern const base::RecordDescription kMeterPointRecord;

extern const base::RecordDescription kTrackExtentRecord;

extern const base::RecordDescription kAuthoredGapRecord;

extern const base::VariantDescription kGapKindVariants;
inline constexpr std::array kGapKindValues{GapKind::Pau, GapKind::Sil, GapKind::Br};

template <class Reader> typename Reader::Status read_value(Reader& r, GapKind& kind) {
    return base::read_unit_variant(r, kGapKindVariants, kGapKindValues, kind);
}

template <class Writer> void write_value(Writer& w, GapKind kind) {
    w.write_variant(name(kind));
}

template <class Reader> typename Reader::Status read_value(Reader& r, TempoPoint& point) {
    return base::read_record(r, kTempoPointRecord, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, point.tick) : read_value(r, point.bpm);
    });
}

template <class Writer> void write_value(Writer& w, const TempoPoint& point) {
    w.begin_record("TempoPoint");
    w.field("tick");
    w.write(point.tick);
    w.field("bpm");
    w.write(point.bpm);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, MeterPoint& point) {
    return base::read_record(r, kMeterPointRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, point.tick);
        case 1:
            return read_value(r, point.beats);
        default:
            return read_value(r, point.beatType);
        }
    });
}

template <class Writer> void write_value(Writer& w, const MeterPoint& point) {
    w.begin_record("MeterPoint");
    w.field("tick");
    w.write(point.tick);
    w.field("beats");
    w.write(point.beats);
    w.field("beatType");
    w.write(point.beatType);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, TrackExtent& extent) {
    return base::read_record(r, kTrackExtentRecord, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, extent.startTick) : read_value(r, extent.endTick);
    });
}

template <class Writer> void write_value(Writer& w, const TrackExtent& extent) {
    w.begin_record("TrackExtent");
    w.field("startTick");
    w.write(extent.startTick);
    w.field("endTick");
    w.write(extent.endTick);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredGap& gap) {
    return base::read_record(r, kAuthoredGapRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, gap.id);
        case 1:
            return read_value(r, gap.startTick);
        case 2:
            return read_value(r, gap.endTick);
        case 3:
            return read_value(r, gap.kind);
        default:
            return read_value(r, gap.extensions);
        }
    });
}

template <class Writer> void write_value(Writer& w, const AuthoredGap& gap) {
    w.begin_record("AuthoredGap");
    w.field("id");
    w.write(gap.id);
    w.field("startTick");
    w.write(gap.startTick);
    w.field("endTick");
    w.write(gap.endTick);
    w.field("kind");
    write_value(w, gap.kind);
    if (!gap.extensions.empty()) {
        w.field("extensions");
        base::write_value(w, gap.extensions);
    }
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, TempoPoint&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, TempoPoint&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, TempoPoint&);
extern template void write_value(base::ObjectNotationWriter&, const TempoPoint&);
extern template void write_value(base::JsonWriter&, const TempoPoint&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, MeterPoint&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, MeterPoint&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, MeterPoint&);
extern template void write_value(base::ObjectNotationWriter&, const MeterPoint&);
extern template void write_value(base::JsonWriter&, const MeterPoint&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, TrackExtent&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, TrackExtent&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, TrackExtent&);
extern template void write_value(base::ObjectNotationWriter&, const TrackExtent&);
extern template void write_value(base::JsonWriter&, const TrackExtent&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredGap&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredGap&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredGap&);
extern template void write_value(base::ObjectNotationWriter&, const AuthoredGap&);
extern template void write_value(base::JsonWriter&, const AuthoredGap&);

} // namespace language_protocol
