// The authored input of one vocal track, as the editor hands it to language
// modules and the engine: notes with lyrics, marks and pitch shaping, the gaps
// between them, tempo and meter maps, extent and language route. Plain values
// that this library never builds, changes or validates.
//
// Text forms: object-notation text inside a stored track definition (written
// with omissions: a field left out reads back as the very value that made the
// writer leave it out), and a JSON object in a plan request, whose members
// stand in ascending byte order of their names (to_json_value).
#pragma once

#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/record_fields.h"
#include "base/record_io.h"
#include "language_protocol/track_components.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace language_protocol {

// The schema tag the editor writes into `AuthoredTrack::schema` and that a
// phone plan's `trackSchema` must carry.
inline constexpr std::string_view kTrackSchema = "velmora.track/v2";

// Articulation of one note.
struct AuthoredFlags {
    bool breath = false;
    bool accent = false;
    bool staccato = false;

    friend bool operator==(const AuthoredFlags&, const AuthoredFlags&) = default;
};

// One sung note. A present empty text, and a present empty phoneOverride,
// differ from an absent one.
struct AuthoredNote {
    std::string id{};
    std::uint32_t startTick = 0;
    std::uint32_t endTick = 0;
    std::uint8_t pitch = 0; // MIDI note number
    std::optional<std::string> lyric{};
    std::optional<std::string> language{};
    std::vector<std::string> ties{};
    std::vector<std::string> slurs{};
    AuthoredFlags flags{};
    std::optional<std::string> dynamic{};
    std::optional<std::vector<std::string>> phoneOverride{};
    std::optional<base::JsonText> pitchExpression{}; // compact JSON text
    std::optional<base::JsonValue> vibrato{};
    Extensions extensions{};

    friend bool operator==(const AuthoredNote&, const AuthoredNote&) = default;
};

// The whole authored track.
struct AuthoredTrack {
    std::string schema{};  // "velmora.track/v2" as the editor writes it; not checked
    std::string trackId{}; // "voice-N" as the editor writes it
    std::uint32_t ppq = 0;
    std::vector<TempoPoint> tempoMap{};
    std::vector<MeterPoint> meterMap{};
    TrackExtent extent{};
    std::vector<std::string> languageRoute{};
    std::vector<AuthoredNote> notes{};
    std::vector<AuthoredGap> gaps{};
    Extensions extensions{};

    friend bool operator==(const AuthoredTrack&, const AuthoredTrack&) = default;
};

// The JSON form of a plan request: an object value whose members (at every
// level) stand in ascending byte order of their names, with the omissions of
// the object-notation form; present optional fields are plain values.
base::JsonValue to_json_value(const AuthoredTrack& track);

// The same form written straight as compact text, with no value in between:
// the very bytes base::to_json_text gives for to_json_value(track).
base::JsonText to_json_text(const AuthoredTrack& track);

// ---- reading and writing -----------------------------------------------------

// The descriptions, made from the field lists below in record_instances.cpp.
extern const base::RecordDescription kAuthoredFlagsRecord;
extern const base::RecordDescription kAuthoredNoteRecord;
extern const base::RecordDescription kAuthoredTrackRecord;

// Each record's fields in declaration order. An omittable field is left out
// while empty (the flags: while all false) and reads back as that value when
// absent.
inline constexpr std::tuple kAuthoredFlagsFields{
    base::RecordField{"breath", &AuthoredFlags::breath, base::FieldPresence::Default},
    base::RecordField{"accent", &AuthoredFlags::accent, base::FieldPresence::Default},
    base::RecordField{"staccato", &AuthoredFlags::staccato, base::FieldPresence::Default},
};

inline constexpr std::tuple kAuthoredNoteFields{
    base::RecordField{"id", &AuthoredNote::id},
    base::RecordField{"startTick", &AuthoredNote::startTick},
    base::RecordField{"endTick", &AuthoredNote::endTick},
    base::RecordField{"pitch", &AuthoredNote::pitch},
    base::OmittableField{"lyric", &AuthoredNote::lyric},
    base::OmittableField{"language", &AuthoredNote::language},
    base::OmittableField{"ties", &AuthoredNote::ties},
    base::OmittableField{"slurs", &AuthoredNote::slurs},
    base::OmittableField{"flags", &AuthoredNote::flags},
    base::OmittableField{"dynamic", &AuthoredNote::dynamic},
    base::OmittableField{"phoneOverride", &AuthoredNote::phoneOverride},
    base::OmittableField{"pitchExpression", &AuthoredNote::pitchExpression},
    base::OmittableField{"vibrato", &AuthoredNote::vibrato},
    base::OmittableField{"extensions", &AuthoredNote::extensions},
};

inline constexpr std::tuple kAuthoredTrackFields{
    base::RecordField{"schema", &AuthoredTrack::schema},
    base::RecordField{"trackId", &AuthoredTrack::trackId},
    base::RecordField{"ppq", &AuthoredTrack::ppq},
    base::RecordField{"tempoMap", &AuthoredTrack::tempoMap},
    base::RecordField{"meterMap", &AuthoredTrack::meterMap},
    base::RecordField{"extent", &AuthoredTrack::extent},
    base::RecordField{"languageRoute", &AuthoredTrack::languageRoute},
    base::RecordField{"notes", &AuthoredTrack::notes},
    base::RecordField{"gaps", &AuthoredTrack::gaps},
    base::OmittableField{"extensions", &AuthoredTrack::extensions},
};

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredFlags& flags) {
    return base::read_fields(r, kAuthoredFlagsRecord, kAuthoredFlagsFields, flags);
}

template <class Writer> void write_value(Writer& w, const AuthoredFlags& flags) {
    base::write_fields<kAuthoredFlagsFields>(w, kAuthoredFlagsRecord.type_name, flags);
}

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredNote& note) {
    return base::read_fields(r, kAuthoredNoteRecord, kAuthoredNoteFields, note);
}

template <class Writer> void write_value(Writer& w, const AuthoredNote& note) {
    base::write_fields<kAuthoredNoteFields>(w, kAuthoredNoteRecord.type_name, note);
}

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredTrack& track) {
    return base::read_fields(r, kAuthoredTrackRecord, kAuthoredTrackFields, track);
}

template <class Writer> void write_value(Writer& w, const AuthoredTrack& track) {
    base::write_fields<kAuthoredTrackFields>(w, kAuthoredTrackRecord.type_name, track);
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredFlags&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredFlags&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredFlags&);
extern template void write_value(base::ObjectNotationWriter&, const AuthoredFlags&);
extern template void write_value(base::JsonWriter&, const AuthoredFlags&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredNote&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredNote&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredNote&);
extern template void write_value(base::ObjectNotationWriter&, const AuthoredNote&);
extern template void write_value(base::JsonWriter&, const AuthoredNote&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredTrack&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredTrack&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredTrack&);
extern template void write_value(base::ObjectNotationWriter&, const AuthoredTrack&);
extern template void write_value(base::JsonWriter&, const AuthoredTrack&);

} // namespace language_protocol
