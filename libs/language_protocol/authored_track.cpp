#include "language_protocol/authored_track.h"

#include "base/json_value_writer.h"

namespace language_protocol {

base::JsonValue to_json_value(const AuthoredTrack& track) {
    return base::to_json_value(track);
}

namespace {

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

// The records' own writers with their omissions, through a writer that puts
// every record's members in ascending byte order of their names.
base::JsonText to_json_text(const AuthoredTrack& track) {
    std::string buffer;
    buffer.reserve(expected_text_size(track));
    base::SortedJsonWriter w(std::move(buffer));
    write_value(w, track);
    return base::JsonText{w.finish()};
}

} // namespace language_protocol
