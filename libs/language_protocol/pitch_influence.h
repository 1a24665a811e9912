// The pitch-influence policy: how the engine's pitch-influence hook bends the
// rendered pitch of tonal syllables. It names itself, recommends an amount,
// sets a compression strength and a time envelope, and gives at most one
// contour of points for each tone 0 to 5.
//
// Readers enforce shapes and types only; `PitchInfluencePolicy::validate`
// enforces the bounds. The policy travels as the optional field
// `pitch_influence_policy` of a voice and of a track definition
// (object-notation text, `None` or `Some(...)`), and is read from legacy JSON
// score files (null, an object, or an array of its seven values). The
// envelope's `easing` is a fixed group `(x1, y1, x2, y2)` in object-notation
// text and an array of four numbers in JSON.
#pragma once

#include "base/record_io.h"
#include "language_protocol/validation_error.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace language_protocol {

// How the influence fades in and out across one tone-bearing span.
struct PitchInfluenceEnvelope {
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    float plateauMs = 0.0f;
    // Control points x1, y1, x2, y2 of the ramps' cubic Bezier curve.
    std::array<float, 4> easing{};

    friend bool operator==(const PitchInfluenceEnvelope&, const PitchInfluenceEnvelope&) = default;
};

// One point of a contour: position within a span (0 first frame, 1 last)
// and the influence there (positive raises the pitch).
struct PitchInfluencePoint {
    float position = 0.0f;
    float value = 0.0f;

    friend bool operator==(const PitchInfluencePoint&, const PitchInfluencePoint&) = default;
};

// The shape of the influence along the spans of one tone.
struct PitchInfluenceContour {
    std::uint8_t tone = 0;
    std::vector<PitchInfluencePoint> points{};

    friend bool operator==(const PitchInfluenceContour&, const PitchInfluenceContour&) = default;
};

struct PitchInfluencePolicy {
    std::string id{};
    std::string version{};
    std::string label{};
    float recommendedAmount = 0.0f; // 0..1
    float compression = 0.0f;       // 0..1
    PitchInfluenceEnvelope envelope{};
    std::vector<PitchInfluenceContour> contours{};

    // Success, or InvalidPitchInfluencePolicy for the first broken rule:
    // non-blank texts, amounts in 0..1, envelope times in 0..2000 ms, easing
    // in 0..1, and per contour a tone 0..5 used once, at least two points
    // rising strictly from exactly 0 to exactly 1 with values in -1..1.
    Validation validate() const;

    // Floats compare numerically: 0 equals -0, a NaN equals nothing.
    friend bool operator==(const PitchInfluencePolicy&, const PitchInfluencePolicy&) = default;
};

// ---- reading and writing -----------------------------------------------------

extern const base::RecordDescription kPitchInfluenceEnvelopeRecord;

extern const base::RecordDescription kPitchInfluencePointRecord;

extern const base::RecordDescription kPitchInfluenceContourRecord;

extern const base::RecordDescription kPitchInfluencePolicyRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, PitchInfluenceEnvelope& envelope) {
    return base::read_record(r, kPitchInfluenceEnvelopeRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, envelope.attackMs);
        case 1:
            return read_value(r, envelope.releaseMs);
        case 2:
            return read_value(r, envelope.plateauMs);
        default:
            return read_value(r, envelope.easing);
        }
    });
}

template <class Writer> void write_value(Writer& w, const PitchInfluenceEnvelope& envelope) {
    w.begin_record("PitchInfluenceEnvelope");
    w.field("attackMs");
    w.write(envelope.attackMs);
    w.field("releaseMs");
    w.write(envelope.releaseMs);
    w.field("plateauMs");
    w.write(envelope.plateauMs);
    w.field("easing");
    base::write_value(w, envelope.easing);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, PitchInfluencePoint& point) {
    return base::read_record(r, kPitchInfluencePointRecord, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, point.position) : read_value(r, point.value);
    });
}

template <class Writer> void write_value(Writer& w, const PitchInfluencePoint& point) {
    w.begin_record("PitchInfluencePoint");
    w.field("position");
    w.write(point.position);
    w.field("value");
    w.write(point.value);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, PitchInfluenceContour& contour) {
    return base::read_record(r, kPitchInfluenceContourRecord, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, contour.tone) : read_value(r, contour.points);
    });
}

template <class Writer> void write_value(Writer& w, const PitchInfluenceContour& contour) {
    w.begin_record("PitchInfluenceContour");
    w.field("tone");
    w.write(contour.tone);
    w.field("points");
    base::write_value(w, contour.points);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, PitchInfluencePolicy& policy) {
    return base::read_record(r, kPitchInfluencePolicyRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, policy.id);
        case 1:
            return read_value(r, policy.version);
        case 2:
            return read_value(r, policy.label);
        case 3:
            return read_value(r, policy.recommendedAmount);
        case 4:
            return read_value(r, policy.compression);
        case 5:
            return read_value(r, policy.envelope);
        default:
            return read_value(r, policy.contours);
        }
    });
}

template <class Writer> void write_value(Writer& w, const PitchInfluencePolicy& policy) {
    w.begin_record("PitchInfluencePolicy");
    w.field("id");
    w.write(policy.id);
    w.field("version");
    w.write(policy.version);
    w.field("label");
    w.write(policy.label);
    w.field("recommendedAmount");
    w.write(policy.recommendedAmount);
    w.field("compression");
    w.write(policy.compression);
    w.field("envelope");
    write_value(w, policy.envelope);
    w.field("contours");
    base::write_value(w, policy.contours);
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              PitchInfluenceEnvelope&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluenceEnvelope&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluenceEnvelope&);
extern template void write_value(base::ObjectNotationWriter&, const PitchInfluenceEnvelope&);
extern template void write_value(base::JsonWriter&, const PitchInfluenceEnvelope&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              PitchInfluencePoint&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluencePoint&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluencePoint&);
extern template void write_value(base::ObjectNotationWriter&, const PitchInfluencePoint&);
extern template void write_value(base::JsonWriter&, const PitchInfluencePoint&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              PitchInfluenceContour&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluenceContour&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluenceContour&);
extern template void write_value(base::ObjectNotationWriter&, const PitchInfluenceContour&);
extern template void write_value(base::JsonWriter&, const PitchInfluenceContour&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              PitchInfluencePolicy&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluencePolicy&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluencePolicy&);
extern template void write_value(base::ObjectNotationWriter&, const PitchInfluencePolicy&);
extern template void write_value(base::JsonWriter&, const PitchInfluencePolicy&);

} // namespace language_protocol
