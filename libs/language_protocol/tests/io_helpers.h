// Short forms for reading and writing records in the tests.
#pragma once

#include "base/json_reader.h"
#include "base/record_io.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace language_protocol::testing {

// The settings of a stored track definition (laid out, no type names) and
// of the score text (type names).
inline constexpr base::ObjectNotationSettings kDefinition{.layout = true, .depth_limit = 5};
inline constexpr base::ObjectNotationSettings kOneLine{};
inline constexpr base::ObjectNotationSettings kScoreText{
    .layout = true, .depth_limit = 8, .type_names = true};

template <class T> std::string write_text(const T& value, base::ObjectNotationSettings settings = kOneLine) {
    auto text = base::to_object_notation(value, settings);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// The message of the object-notation reader's error, or "<ok>".
template <class T> std::string text_error(std::string_view text) {
    auto value = base::from_object_notation<T>(text);
    return value ? "<ok>" : value.error().message;
}

// Reads JSON text into a value first, then the record from that value (the
// way module replies are read).
template <class T> std::expected<T, base::JsonError> from_json_value_text(std::string_view text) {
    auto value = base::parse_json_text(text);
    if (!value) {
        ADD_FAILURE() << "fixture is not JSON: " << text;
        return std::unexpected(value.error());
    }
    return base::from_json_value<T>(value->value);
}

// The message of the JSON-value reader's error, or "<ok>".
template <class T> std::string value_error(std::string_view text) {
    auto value = from_json_value_text<T>(text);
    return value ? "<ok>" : value.error().message;
}

// The message of the JSON-text reader's error (without position), or "<ok>".
template <class T> std::string json_text_error(std::string_view text) {
    auto value = base::from_json_text<T>(text);
    return value ? "<ok>" : value.error().message;
}

} // namespace language_protocol::testing
