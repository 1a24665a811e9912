// The dynamic JSON value that records carry (plug-in parameters, extension
// maps, the extra keys of planned phones).
//
// It is an nlohmann::json underneath: objects keep their members in ascending
// byte order of the keys (std::map<std::string, ...>), and integers stay apart
// from floats. Equality is ours and strict about kinds: 1 and 1.0 differ, a NaN
// equals nothing (itself included), 0.0 equals -0.0, and an unsigned and a
// signed integer of the same value are equal.
//
//     base::JsonValue v{nlohmann::json::parse(R"({"b": 1, "a": [true, 2.5]})")};
//     v.value["a"][0].is_boolean();          // plain nlohmann access
//     v == base::JsonValue{nlohmann::json(1.0)};  // false: kinds differ
//
// Reading JSON text keeps duplicate detection and exact messages: use
// json_reader.h, not nlohmann::json::parse, for text that comes from outside.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace base {

// Kind-strict equality of two JSON values (see the header comment).
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

struct JsonValue {
    nlohmann::json value; // null by default

    JsonValue() = default;
    JsonValue(nlohmann::json v) : value(std::move(v)) {}

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return json_equal(a.value, b.value); }
};

// Compact JSON text of one value, written ahead by a JsonWriter (objects in
// byte order of their keys), to be placed whole into a later write.
struct JsonText {
    std::string text = "null";

    friend bool operator==(const JsonText&, const JsonText&) = default;
};

} // namespace base
