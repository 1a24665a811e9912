/*
 * Turns TOML text into typed C++ values, or into an error text that names the field.
 * parse_document gives the table; the field readers then look a key up in it, test the node's type
 * and copy the value out, while required_tables hands back pointers to nested tables to read in
 * turn. The optional readers differ from the required ones in what an absent key gives: a key
 * present with the wrong type still fails. The helpers at the top build the messages, so their
 * wording stays alike across fields.
 */
#include "editor/runtime/toml_fields.h"

#include "base/toml_text.h"

#include <fmt/format.h>

#include <limits>

namespace editor::runtime::toml_fields {

namespace {

// " in runtimes[2]" or "" at the top level.
std::string toml_field_place(std::string_view where) {
    return where.empty() ? std::string() : fmt::format(" in {}", where);
}

std::string toml_missing_field(std::string_view key, std::string_view where) {
    return fmt::format("missing field `{}`{}", key, toml_field_place(where));
}

// The value as a reader names it in a type error.
std::string toml_value_shown(const toml::node& node) {
    // Scalars are shown with their value, containers by kind alone. A string goes in unescaped.
    switch (node.type()) {
    case toml::node_type::string:
        return fmt::format("string \"{}\"", node.as_string()->get());
    case toml::node_type::integer:
        return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
        return fmt::format("floating point `{}`", node.as_floating_point()->get());
    case toml::node_type::boolean:
        return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::array:
        return "sequence";
    case toml::node_type::table:
        return "map";
    default:
        // Dates, times and date-times share this one name.
        return "date-time";
    }
}

std::string toml_invalid_type(const toml::node& node, std::string_view key, std::string_view expected,
                              std::string_view where) {
    return fmt::format("invalid type: {}, expected {} for key `{}`{} at line {}, column {}",
                       toml_value_shown(node), expected, key, toml_field_place(where),
                       node.source().begin.line, node.source().begin.column);
}

// A wrong type and a value out of range are separate errors: the string "1" is an invalid type and
// carries a position, while -1 is an invalid value and carries none.
std::expected<std::uint64_t, std::string> toml_unsigned(const toml::node& node, std::string_view key,
                                                        std::uint64_t max, std::string_view expected,
                                                        std::string_view where) {
    const auto* integer = node.as_integer();
    if (integer == nullptr) {
        return std::unexpected(toml_invalid_type(node, key, expected, where));
    }
    const std::int64_t value = integer->get();
    // The sign is tested first, since the cast would turn -1 into 2^64 - 1, which passes when max
    // is the u64 limit. With the u32 limit, 4294967297 is above 4294967295 and is refused.
    if (value < 0 || static_cast<std::uint64_t>(value) > max) {
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {} for key `{}`{}", value,
                                           expected, key, toml_field_place(where)));
    }
    return static_cast<std::uint64_t>(value);
}

} // namespace

std::expected<toml::table, std::string> parse_document(std::string_view text) {
    auto document = base::parse_toml(text);
    if (!document) {
        const base::TomlParseError& error = document.error();
        return std::unexpected(fmt::format("TOML parse error at line {}, column {}: {}",
                                           error.source.begin.line, error.source.begin.column,
                                           error.description));
    }
    return std::move(*document);
}

std::expected<std::string, std::string> required_string(const toml::table& table, std::string_view key,
                                                        std::string_view where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::unexpected(toml_missing_field(key, where));
    }
    if (const auto* text = node->as_string()) {
        return text->get();
    }
    return std::unexpected(toml_invalid_type(*node, key, "a string", where));
}

std::expected<std::optional<std::string>, std::string>
optional_string(const toml::table& table, std::string_view key, std::string_view where) {
    // Absent is a success holding an empty optional, so callers test the result twice: for an
    // error, then for a value.
    if (table.get(key) == nullptr) {
        return std::optional<std::string>();
    }
    return required_string(table, key, where);
}

std::expected<std::uint32_t, std::string> required_u32(const toml::table& table, std::string_view key,
                                                       std::string_view where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::unexpected(toml_missing_field(key, where));
    }
    // Range-checked as 64 bits against the u32 maximum, which is what makes the narrowing cast
    // below lossless.
    auto value = toml_unsigned(*node, key, std::numeric_limits<std::uint32_t>::max(), "u32", where);
    if (!value) {
        return std::unexpected(value.error());
    }
    return static_cast<std::uint32_t>(*value);
}

std::expected<std::uint64_t, std::string> required_u64(const toml::table& table, std::string_view key,
                                                       std::string_view where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::unexpected(toml_missing_field(key, where));
    }
    // With this maximum the upper test cannot fail, so among integers just the negative ones are
    // refused; the largest value that can come through is 2^63 - 1.
    return toml_unsigned(*node, key, std::numeric_limits<std::uint64_t>::max(), "u64", where);
}

std::expected<std::optional<std::uint64_t>, std::string>
optional_u64(const toml::table& table, std::string_view key, std::string_view where) {
    if (table.get(key) == nullptr) {
        return std::optional<std::uint64_t>();
    }
    return required_u64(table, key, where);
}

std::expected<bool, std::string> optional_bool(const toml::table& table, std::string_view key, bool absent,
                                               std::string_view where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        // The caller's default, which cannot be told from the same value written in the file.
        return absent;
    }
    if (const auto* flag = node->as_boolean()) {
        return flag->get();
    }
    return std::unexpected(toml_invalid_type(*node, key, "a boolean", where));
}

std::expected<std::vector<std::string>, std::string>
required_string_list(const toml::table& table, std::string_view key, std::string_view where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::unexpected(toml_missing_field(key, where));
    }
    const auto* array = node->as_array();
    if (array == nullptr) {
        return std::unexpected(toml_invalid_type(*node, key, "a sequence", where));
    }
    // One element of another type fails the whole list; an empty array gives an empty list.
    std::vector<std::string> values;
    values.reserve(array->size());
    for (const toml::node& element : *array) {
        const auto* text = element.as_string();
        if (text == nullptr) {
            // The message names the list's key, without an index; the line and column point at the
            // element.
            return std::unexpected(toml_invalid_type(element, key, "a string", where));
        }
        values.push_back(text->get());
    }
    return values;
}

// The pointers lead into `table`, so it must outlive them and stay unchanged while they are in
// use.
std::expected<std::vector<const toml::table*>, std::string>
required_tables(const toml::table& table, std::string_view key, std::string_view where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::unexpected(toml_missing_field(key, where));
    }
    const auto* array = node->as_array();
    // A single [runtimes] table ends here: it is a map, not a sequence of one.
    if (array == nullptr) {
        return std::unexpected(toml_invalid_type(*node, key, "a sequence", where));
    }
    std::vector<const toml::table*> tables;
    tables.reserve(array->size());
    for (const toml::node& element : *array) {
        const auto* entry = element.as_table();
        if (entry == nullptr) {
            return std::unexpected(toml_invalid_type(element, key, "a map", where));
        }
        tables.push_back(entry);
    }
    return tables;
}

} // namespace editor::runtime::toml_fields
