#include "language_protocol/authored_track.h"

#include "base/json_value_writer.h"

namespace language_protocol {

base::JsonValue to_json_value(const AuthoredTrack& track) {
    return base::to_json_value(track);
}

namespace {

// The records below write their members in ascending byte order of the
// names, the order a JSON value's objects come out in, with the omissions
// of write_value.

void write_sorted(base::JsonWriter& w, const TempoPoint& point) {
    w.begin_record("TempoPoint");
    w.field("bpm");
    w.write(point.bpm);
    w.field("tick");
    w.write(point.tick);
    w.end_record();
}

void write_sorted(base::JsonWriter& w, const MeterPoint& point) {
    w.begin_record("MeterPoint");
    w.field("beatType");
    w.write(point.beatType);
    w.field("beats");
    w.write(point.beats);
    w.field("tick");
    w.write(point.tick);
    w.end_record();
}

void write_sorted(base::JsonWriter& w, const AuthoredGap& gap) {
    w.begin_record("AuthoredGap");
    w.field("endTick");
    w.write(gap.endTick);
    if (!gap.extensions.empty()) {
        w.field("extensions");
        base::write_value(w, gap.extensions);
    }
    w.field("id");
    w.write(gap.id);
    w.field("kind");
    write_value(w, gap.kind);
    w.field("startTick");
    w.write(gap.startTick);
    w.end_record();
}

void write_sorted(base::JsonWriter& w, const AuthoredFlags& flags) {
    w.begin_record("AuthoredFlags");
    w.field("accent");
    w.write(flags.accent);
    w.field("breath");
    w.write(flags.breath);
    w.field("staccato");
    w.write(flags.staccato);
    w.end_record();
}

template <class T>
void write_optional(base::JsonWriter& w, std::string_view name, const std::optional<T>& value) {
    if (value) {
        w.field(name);
        base::write_value(w, *value);
    }
}

template <class T> void write_unless_empty(base::JsonWriter& w, std::string_view name, const T& value) {
    if (!value.empty()) {
        w.field(name);
        base::write_value(w, value);
    }
}

void write_sorted(base::JsonWriter& w, const AuthoredNote& note) {
    w.begin_record("AuthoredNote");
    write_optional(w, "dynamic", note.dynamic);
    w.field("endTick");
    w.write(note.endTick);
    write_unless_empty(w, "extensions", note.extensions);
    if (note.flags.any()) {
        w.field("flags");
        write_sorted(w, note.flags);
    }
    w.field("id");
    w.write(note.id);
    write_optional(w, "language", note.language);
    write_optional(w, "lyric", note.lyric);
    write_optional(w, "phoneOverride", note.phoneOverride);
    w.field("pitch");
    w.write(note.pitch);
    write_optional(w, "pitchExpression", note.pitchExpression);
    write_unless_empty(w, "slurs", note.slurs);
    w.field("startTick");
    w.write(note.startTick);
    write_unless_empty(w, "ties", note.ties);
    write_optional(w, "vibrato", note.vibrato);
    w.end_record();
}

template <class T>
void write_sorted_list(base::JsonWriter& w, std::string_view name, const std::vector<T>& values) {
    w.field(name);
    w.begin_list();
    for (const T& value : values) {
        w.element();
        write_sorted(w, value);
    }
    w.end_list();
}

// Room for the whole text, so that it is written into one allocation: a
// note's keys and numbers take some 110 bytes besides its lyric and pitch
// expression, a gap's up to 72.
std::size_t expected_text_size(const AuthoredTrack& track) {
    std::size_t bytes = 256 + 80 * track.gaps.size();
    for (const AuthoredNote& note : track.notes) {
        bytes += 128 + (note.lyric ? note.lyric->size() : 0) +
                 (note.pitchExpression ? note.pitchExpression->text.size() : 0);
    }
    return bytes;
}

} // namespace

base::JsonText to_json_text(const AuthoredTrack& track) {
    std::string buffer;
    buffer.reserve(expected_text_size(track));
    base::JsonWriter w(std::move(buffer));
    w.begin_record("AuthoredTrack");
    write_unless_empty(w, "extensions", track.extensions);
    w.field("extent");
    w.begin_record("TrackExtent");
    w.field("endTick");
    w.write(track.extent.endTick);
    w.field("startTick");
    w.write(track.extent.startTick);
    w.end_record();
    write_sorted_list(w, "gaps", track.gaps);
    w.field("languageRoute");
    base::write_value(w, track.languageRoute);
    write_sorted_list(w, "meterMap", track.meterMap);
    write_sorted_list(w, "notes", track.notes);
    w.field("ppq");
    w.write(track.ppq);
    w.field("schema");
    w.write(track.schema);
    write_sorted_list(w, "tempoMap", track.tempoMap);
    w.field("trackId");
    w.write(track.trackId);
    w.end_record();
    return base::JsonText{w.finish()};
}

} // namespace language_protocol
