#include "language_protocol/json_value_form.h"

namespace language_protocol {

base::JsonValue json_value_of(std::string_view compact_json) {
    // The text comes from our own writer, so it always parses; the parser is
    // asked not to throw all the same, and a failure would give null.
    nlohmann::json value = nlohmann::json::parse(compact_json, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return base::JsonValue{};
    }
    return base::JsonValue{std::move(value)};
}

} // namespace language_protocol
