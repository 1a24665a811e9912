// Turning a record into a JSON value by way of its compact JSON text: the
// record's one write_value template then serves the JSON-value form too.
#pragma once

#include "base/json_value.h"

#include <string_view>

namespace language_protocol {

// Parses compact JSON text that this library's writers produced. Objects end
// up in ascending byte order of their keys; integers stay integers and floats
// floats.
base::JsonValue json_value_of(std::string_view compact_json);

} // namespace language_protocol
