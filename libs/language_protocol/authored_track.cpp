#include "language_protocol/authored_track.h"

#include "language_protocol/json_value_form.h"

namespace language_protocol {

base::JsonValue to_json_value(const AuthoredTrack& track) {
    return json_value_of(base::to_json(track));
}

} // namespace language_protocol
