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
#include "base/record_io.h"
#include "language_protocol/track_components.h"

#include <cstdint>
#include <optional>
#include <string>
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

    bool any() const { return breath || accent || staccato; }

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

extern const base::RecordDescription kAuthoredFlagsRecord;

extern const base::RecordDescription kAuthoredNoteRecord;

extern const base::RecordDescription kAuthoredTrackRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredFlags& flags) {
    return base::read_record(r, kAuthoredFlagsRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, flags.breath);
        case 1:
            return read_value(r, flags.accent);
        default:
            return read_value(r, flags.staccato);
        }
    });
}

template <class Writer> void write_value(Writer& w, const AuthoredFlags& flags) {
    w.begin_record("AuthoredFlags");
    w.field("breath");
    w.write(flags.breath);
    w.field("accent");
    w.write(flags.accent);
    w.field("staccato");
    w.write(flags.staccato);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredNote& note) {
    return base::read_record(r, kAuthoredNoteRecord, [&](std::size_t field) -> typename Reader::Status {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, note.id);
        case 1:
            return read_value(r, note.startTick);
        case 2:
            return read_value(r, note.endTick);
        case 3:
            return read_value(r, note.pitch);
        case 4:
            return read_value(r, note.lyric);
        case 5:
            return read_value(r, note.language);
        case 6:
            return read_value(r, note.ties);
        case 7:
            return read_value(r, note.slurs);
        case 8:
            return read_value(r, note.flags);
        case 9:
            return read_value(r, note.dynamic);
        case 10:
            return read_value(r, note.phoneOverride);
        case 11:
            return read_value(r, note.pitchExpression);
        case 12:
            return read_value(r, note.vibrato);
        default:
            return read_value(r, note.extensions);
        }
    });
}

template <class Writer> void write_value(Writer& w, const AuthoredNote& note) {
    w.begin_record("AuthoredNote");
    w.field("id");
    w.write(note.id);
    w.field("startTick");
    w.write(note.startTick);
    w.field("endTick");
    w.write(note.endTick);
    w.field("pitch");
    w.write(note.pitch);
    if (note.lyric) {
        w.field("lyric");
        base::write_value(w, note.lyric);
    }
    if (note.language) {
        w.field("language");
        base::write_value(w, note.language);
    }
    if (!note.ties.empty()) {
        w.field("ties");
        base::write_value(w, note.ties);
    }
    if (!note.slurs.empty()) {
        w.field("slurs");
        base::write_value(w, note.slurs);
    }
    if (note.flags.any()) {
        w.field("flags");
        write_value(w, note.flags);
    }
    if (note.dynamic) {
        w.field("dynamic");
        base::write_value(w, note.dynamic);
    }
    if (note.phoneOverride) {
        w.field("phoneOverride");
        base::write_value(w, note.phoneOverride);
    }
    if (note.pitchExpression) {
        w.field("pitchExpression");
        base::write_value(w, note.pitchExpression);
    }
    if (note.vibrato) {
        w.field("vibrato");
        base::write_value(w, note.vibrato);
    }
    if (!note.extensions.empty()) {
        w.field("extensions");
        base::write_value(w, note.extensions);
    }
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, AuthoredTrack& track) {
    return base::read_record(r, kAuthoredTrackRecord, [&](std::size_t field) -> typename Reader::Status {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, track.schema);
        case 1:
            return read_value(r, track.trackId);
        case 2:
            return read_value(r, track.ppq);
        case 3:
            return read_value(r, track.tempoMap);
        case 4:
            return read_value(r, track.meterMap);
        case 5:
            return read_value(r, track.extent);
        case 6:
            return read_value(r, track.languageRoute);
        case 7:
            return read_value(r, track.notes);
        case 8:
            return read_value(r, track.gaps);
        default:
            return read_value(r, track.extensions);
        }
    });
}

template <class Writer> void write_value(Writer& w, const AuthoredTrack& track) {
    w.begin_record("AuthoredTrack");
    w.field("schema");
    w.write(track.schema);
    w.field("trackId");
    w.write(track.trackId);
    w.field("ppq");
    w.write(track.ppq);
    w.field("tempoMap");
    base::write_value(w, track.tempoMap);
    w.field("meterMap");
    base::write_value(w, track.meterMap);
    w.field("extent");
    write_value(w, track.extent);
    w.field("languageRoute");
    base::write_value(w, track.languageRoute);
    w.field("notes");
    base::write_value(w, track.notes);
    w.field("gaps");
    base::write_value(w, track.gaps);
    if (!track.extensions.empty()) {
        w.field("extensions");
        base::write_value(w, track.extensions);
    }
    w.end_record();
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
