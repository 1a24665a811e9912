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
#include "base/record_fields.h"
#include "base/record_io.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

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

// The descriptions, made from the field lists below in record_instances.cpp.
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

// Each record's fields in declaration order, the order of the object
// notation and of the JSON array form.
inline constexpr std::tuple kTempoPointFields{
    base::RecordField{"tick", &TempoPoint::tick},
    base::RecordField{"bpm", &TempoPoint::bpm},
};

inline constexpr std::tuple kMeterPointFields{
    base::RecordField{"tick", &MeterPoint::tick},
    base::RecordField{"beats", &MeterPoint::beats},
    base::RecordField{"beatType", &MeterPoint::beatType},
};

inline constexpr std::tuple kTrackExtentFields{
    base::RecordField{"startTick", &TrackExtent::startTick},
    base::RecordField{"endTick", &TrackExtent::endTick},
};

inline constexpr std::tuple kAuthoredGapFields{
    base::RecordField{"id", &AuthoredGap::id},
    base::RecordField{"startTick", &AuthoredGap::startTick},
    base::RecordField{"endTick", &AuthoredGap::endTick},
    base::RecordField{"kind", &AuthoredGap::kind},
    base::OmittableField{"extensions", &AuthoredGap::extensions},
};

template <class Reader> typename Reader::Status read_value(Reader& r, TempoPoint& point) {
    return base::read_fields(r, kTempoPointRecord, kTempoPointFields, point);
}

template <class Writer> void write_value(Writer& w, const TempoPoint& point) {
    base::write_fields<kTempoPointFields>(w, kTempoPointRecord.type_name, point);
}

template <class Reader> typename Reader::Status read_value(Reader& r, MeterPoint& point) {
    return base::read_fields(r, kMeterPointRecord, kMeterPointFields, point);
}

template <class Writer> void write_value(Writer& w, const MeterPoint& point) {
    base::write_fields<kMeterPointFields>(w, kMeterPointRecord.type_name, point);
}

template <class Reader> typename Reader::Status read_value(Reader& r, TrackExtent& extent) {
    return base::read_fields(r, kTrackExtentRecord, kTrackExtentFields, extent);
}

template <class Writer> void write_value(Writer& w, const TrackExtent& extent) {
    base::write_fields<kTrackExtentFields>(w, kTrackExtentRecord.type_name, extent);
}

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredGap& gap) {
    return base::read_fields(r, kAuthoredGapRecord, kAuthoredGapFields, gap);
}

template <class Writer> void write_value(Writer& w, const AuthoredGap& gap) {
    base::write_fields<kAuthoredGapFields>(w, kAuthoredGapRecord.type_name, gap);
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
