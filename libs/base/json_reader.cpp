// The JSON readers' shared parts: error texts and value descriptions.
//
// The readers themselves are in json_text_reader.cpp (JSON text, with exact
// positions) and json_value_reader.cpp (an nlohmann::json value).
#include "base/json_reader.h"

#include "base/debug_text.h"
#include "base/json_reader_support.h"
#include "base/json_writer.h"

#include <fmt/format.h>

namespace base {

namespace json_detail {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(const std::vector<std::string_view>& names, std::string_view none) {
    // An empty list still has to give a readable message: the caller's noun turns it into "there
    // are no fields", for example.
    if (names.empty()) {
        return fmt::format("there are no {}", none);
    }
    if (names.size() == 1) {
        return fmt::format("`{}`", names[0]);
    }
    if (names.size() == 2) {
        return fmt::format("`{}` or `{}`", names[0], names[1]);
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    }
    return out;
}

std::vector<std::string_view> field_names(const RecordDescription& record) {
    std::vector<std::string_view> names;
    for (const FieldDescription& f : record.fields) {
        names.push_back(f.name);
    }
    return names;
}

std::string describe_string(std::string_view text) {
    return "string " + quote_debug(text, DebugQuoting::Bytes);
}

std::string describe_float(double value) {
    std::string text;
    // The number is formatted by the JSON writer's own function, so a message shows it as the
    // writer would print it.
    append_json_float(text, value);
    return fmt::format("floating point `{}`", text);
}

std::string describe_integer(std::uint64_t magnitude, bool negative) {
    // The sign is held apart from the magnitude, so a negative zero can arrive here; it is
    // described as 0.
    return negative && magnitude != 0 ? fmt::format("integer `-{}`", magnitude)
                                      : fmt::format("integer `{}`", magnitude);
}

} // namespace json_detail

using namespace json_detail;

std::string JsonError::text() const {
    // fail_at counts lines from 1, which leaves 0 free to mark an error without a position.
    if (line == 0) {
        return message;
    }
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_json_value(const nlohmann::json& value) {
    // The kind follows how the value is stored: 5 reads as integer `5` whether it is held signed
    // or unsigned, but a 5 held as a double is a floating point value. Arrays and objects are
    // named by kind alone, so a large one does not fill the message.
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return describe_float(value.get<double>());
    case nlohmann::json::value_t::string:
        // get_ref borrows the stored string without copying it, which is allowed only because the
        // switch has established the type.
        return describe_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    // Reached for nlohmann's binary and discarded values, kinds that JSON text does not have.
    default:
        return "unit";
    }
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

} // namespace base
