// Small records shaped like the score's, used by the reader and writer tests.
#pragma once

#include "base/record_io.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

// Defines small records together with templates that read and write them through whichever reader
// or writer type is passed in. To read, read_record takes the record's description and a callback;
// the callback gets a field's index in that description and reads the value into the matching
// member, returning its Status. To write, each field is named by hand and followed by its value,
// between begin_record and end_record. Nested values go through further overloads of read_value
// and write_value, so a Doc leads to its Notes and a Note to its NoteId.
struct NoteId {
    std::uint64_t value = 0;
    friend bool operator==(const NoteId&, const NoteId&) = default;
};

enum class SlurEdge { Start, Stop };
// Lists the names in enumerator order; the SlurEdge reader pairs them with its array of values by
// position.
extern const base::VariantDescription kSlurEdge;

struct PitchPoint {
    float position = 0;
    float cents = 0;
    friend bool operator==(const PitchPoint&, const PitchPoint&) = default;
};
extern const base::RecordDescription kPitchPoint;

struct Note {
    NoteId id;
    std::uint32_t start_tick = 0;
    std::uint8_t midi = 0;
    std::optional<std::string> lyric;
    std::optional<SlurEdge> slur;
    bool breath = false;
    std::vector<std::int32_t> offsets;
    std::vector<PitchPoint> points;
    // The default is not all zeros, so a Note read from text without easing equals a fresh one
    // only if it ends up with these four values.
    std::array<float, 4> easing{0, 0, 0.58f, 1};
    std::int64_t nudge = 0;
    friend bool operator==(const Note&, const Note&) = default;
};
extern const base::RecordDescription kNote;

struct Doc {
    std::string name;
    std::uint32_t ppq = 0;
    double tempo_bpm = 0;
    std::vector<Note> notes;
    // A std::map iterates in key order, so the order in which entries were added is not kept.
    std::map<std::string, base::JsonValue> params;
    std::optional<PitchPoint> anchor;
    // This and the next two fields cover narrow integers: -128 to 127 here, then 0 to 65535, then
    // -32768 to 32767.
    std::int8_t small = 0;
    std::uint16_t medium = 0;
    std::int16_t signed_medium = 0;
    friend bool operator==(const Doc&, const Doc&) = default;
};
extern const base::RecordDescription kDoc;

// A record that refuses unknown fields and needs its type name.
struct Strict {
    std::string schema;
    friend bool operator==(const Strict&, const Strict&) = default;
};
extern const base::RecordDescription kStrict;

template <class Reader> typename Reader::Status read_value(Reader& r, NoteId& id) {
    return base::read_newtype(r, "NoteId", id.value);
}
template <class Writer> void write_value(Writer& w, const NoteId& id) {
    w.begin_newtype("NoteId");
    // The unqualified call lets argument-dependent lookup find the integer overload through the
    // writer's own namespace when the template is instantiated.
    write_value(w, id.value);
    w.end_newtype();
}

// The array must keep the order of the names in kSlurEdge: Stop is name 1 and so gives element 1,
// SlurEdge::Stop. Reordering one list alone would swap the values without a compile error.
template <class Reader> typename Reader::Status read_value(Reader& r, SlurEdge& slur) {
    return base::read_unit_variant(r, kSlurEdge, std::array{SlurEdge::Start, SlurEdge::Stop}, slur);
}
// Whatever is not Start is written as Stop, so a third enumerator needs a branch here as well as
// entries in kSlurEdge and the reader's array.
template <class Writer> void write_value(Writer& w, SlurEdge slur) {
    w.write_variant(slur == SlurEdge::Start ? "Start" : "Stop");
}

template <class Reader> typename Reader::Status read_value(Reader& r, PitchPoint& p) {
    return base::read_record(r, kPitchPoint, [&](std::size_t field) {
        return field == 0 ? read_value(r, p.position) : read_value(r, p.cents);
    });
}
// The names are spelled out here, apart from kPitchPoint, so a rename must be made in both places
// for written text to match what the reader looks for.
template <class Writer> void write_value(Writer& w, const PitchPoint& p) {
    w.begin_record("PitchPoint");
    w.field("position");
    write_value(w, p.position);
    w.field("cents");
    write_value(w, p.cents);
    w.end_record();
}

// The case labels are positions in kNote, not in the text: start_tick and its alias start both
// belong to case 1.
template <class Reader> typename Reader::Status read_value(Reader& r, Note& n) {
    return base::read_record(r, kNote, [&](std::size_t field) {
        switch (field) {
        case 0:
            return read_value(r, n.id);
        case 1:
            return read_value(r, n.start_tick);
        case 2:
            return read_value(r, n.midi);
        case 3:
            return read_value(r, n.lyric);
        case 4:
            return read_value(r, n.slur);
        case 5:
            return read_value(r, n.breath);
        case 6:
            return read_value(r, n.offsets);
        case 7:
            return read_value(r, n.points);
        case 8:
            return read_value(r, n.easing);
        // Takes index 9, nudge. A field appended to kNote without its own case would land here too
        // and overwrite nudge.
        default:
            return read_value(r, n.nudge);
        }
    });
}
// Writes all ten fields whatever they hold, so an empty lyric or offsets still appears. Each field
// call must come directly before the value it names.
template <class Writer> void write_value(Writer& w, const Note& n) {
    w.begin_record("Note");
    w.field("id");
    write_value(w, n.id);
    w.field("start_tick");
    write_value(w, n.start_tick);
    w.field("midi");
    write_value(w, n.midi);
    w.field("lyric");
    write_value(w, n.lyric);
    w.field("slur");
    write_value(w, n.slur);
    w.field("breath");
    write_value(w, n.breath);
    w.field("offsets");
    write_value(w, n.offsets);
    w.field("points");
    write_value(w, n.points);
    w.field("easing");
    write_value(w, n.easing);
    w.field("nudge");
    write_value(w, n.nudge);
    w.end_record();
}

// Works as for Note, with the labels following kDoc.
template <class Reader> typename Reader::Status read_value(Reader& r, Doc& d) {
    return base::read_record(r, kDoc, [&](std::size_t field) {
        switch (field) {
        case 0:
            return read_value(r, d.name);
        case 1:
            return read_value(r, d.ppq);
        case 2:
            return read_value(r, d.tempo_bpm);
        case 3:
            return read_value(r, d.notes);
        case 4:
            return read_value(r, d.params);
        case 5:
            return read_value(r, d.anchor);
        case 6:
            return read_value(r, d.small);
        case 7:
            return read_value(r, d.medium);
        // Takes index 8, signed_medium, and would also catch a new field given no case.
        default:
            return read_value(r, d.signed_medium);
        }
    });
}
template <class Writer> void write_value(Writer& w, const Doc& d) {
    w.begin_record("Doc");
    w.field("name");
    write_value(w, d.name);
    w.field("ppq");
    write_value(w, d.ppq);
    w.field("tempo_bpm");
    write_value(w, d.tempo_bpm);
    w.field("notes");
    write_value(w, d.notes);
    w.field("params");
    write_value(w, d.params);
    w.field("anchor");
    write_value(w, d.anchor);
    w.field("small");
    write_value(w, d.small);
    w.field("medium");
    write_value(w, d.medium);
    w.field("signed_medium");
    write_value(w, d.signed_medium);
    w.end_record();
}

// The index is ignored because kStrict has a single field; a second one would need a choice by
// index here.
template <class Reader> typename Reader::Status read_value(Reader& r, Strict& s) {
    return base::read_record(r, kStrict, [&](std::size_t) { return read_value(r, s.schema); });
}

// Compiled once, for every reader and writer, in record_fixtures.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchPoint&);
// A reader or writer type not listed here still works, but is then instantiated in each file that
// uses it.
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchPoint&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchPoint&);
extern template void write_value(base::ObjectNotationWriter&, const PitchPoint&);
extern template void write_value(base::JsonWriter&, const PitchPoint&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Note&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, Note&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, Note&);
extern template void write_value(base::ObjectNotationWriter&, const Note&);
extern template void write_value(base::JsonWriter&, const Note&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Doc&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, Doc&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, Doc&);
extern template void write_value(base::ObjectNotationWriter&, const Doc&);
extern template void write_value(base::JsonWriter&, const Doc&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Strict&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, Strict&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, Strict&);

} // namespace fixtures
