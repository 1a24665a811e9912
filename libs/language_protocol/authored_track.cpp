#include "language_protocol/authored_track.h"

#include "base/json_value_writer.h"

namespace language_protocol {

base::JsonValue to_json_value(const AuthoredTrack& track) {
    return base::to_json_value(track);
}

// The records' own writers with their omissions, through a writer that puts
// every record's members in ascending byte order of their names.
base::JsonText to_json_text(const AuthoredTrack& track) {
    // Some 200 bytes a note: one allocation for most tracks.
    std::string buffer;
    buffer.reserve(256 + 200 * track.notes.size() + 64 * track.gaps.size());
    base::SortedJsonWriter w(std::move(buffer));
    write_value(w, track);
    return base::JsonText{w.finish()};
}

} // namespace language_protocol
