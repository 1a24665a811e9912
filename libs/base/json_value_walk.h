// One level of a JSON value written through the calls of a record writer
// (JsonWriter, ObjectNotationWriter), which both writers' write_json use.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Writes `value` with `w`'s calls: null (and the discarded and binary values
// nlohmann can hold) as the writer's unit, numbers in the form they hold, an
// array as a list and an object as a map, its members in their (ascending
// byte) order. Elements and member values go back through `w.write_json`, so
// that a writer can stop descending.
template <class Writer> void walk_json_value(Writer& w, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
        w.write_unit();
        return;
    case nlohmann::json::value_t::boolean:
        w.write(value.get<bool>());
        return;
    case nlohmann::json::value_t::number_integer:
        w.write(value.get<std::int64_t>());
        return;
    case nlohmann::json::value_t::number_unsigned:
        w.write(value.get<std::uint64_t>());
        return;
    case nlohmann::json::value_t::number_float:
        w.write(value.get<double>());
        return;
    case nlohmann::json::value_t::string:
        w.write(std::string_view(value.get_ref<const std::string&>()));
        return;
    case nlohmann::json::value_t::array:
        w.begin_list();
        for (const auto& element : value) {
            w.element();
            w.write_json(element);
        }
        w.end_list();
        return;
    case nlohmann::json::value_t::object:
        w.begin_map();
        for (auto it = value.begin(); it != value.end(); ++it) {
            w.key(it.key());
            w.write_json(it.value());
        }
        w.end_map();
        return;
    }
}

} // namespace base
