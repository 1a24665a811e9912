#include "language_protocol/authored_track.h"

#include "base/json_value_writer.h"

namespace language_protocol {

base::JsonValue to_json_value(const AuthoredTrack& track) {
    return base::to_json_value(track);
}

} // namespace language_protocol
