// Typed reading of the editor's small TOML files (the runtime and voice
// catalogues, the runtime install record): a parsed document and the fields
// of its tables, each failure described the way a reader reports it
// ("missing field `format`", "invalid type: string \"2\", expected u32").
//
// Keys that a caller does not ask for are never looked at, so unknown keys
// are ignored. Integers are 64-bit signed in TOML: a value outside the
// field's range is a type error.
//
// The records the editor writes are written by hand, key by key in a fixed
// order (toml++ would sort them), with base/toml_text.h for their texts.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::runtime::toml_fields {

// The document, or "TOML parse error at line L, column C: description".
std::expected<toml::table, std::string> parse_document(std::string_view text);

// `where` names the table in messages ("" for the top level, else for
// example "runtimes[2]").
std::expected<std::string, std::string> required_string(const toml::table& table, std::string_view key,
                                                        std::string_view where);
std::expected<std::optional<std::string>, std::string>
optional_string(const toml::table& table, std::string_view key, std::string_view where);
std::expected<std::uint32_t, std::string> required_u32(const toml::table& table, std::string_view key,
                                                       std::string_view where);
std::expected<std::uint64_t, std::string> required_u64(const toml::table& table, std::string_view key,
                                                       std::string_view where);
std::expected<std::optional<std::uint64_t>, std::string>
optional_u64(const toml::table& table, std::string_view key, std::string_view where);
std::expected<bool, std::string> optional_bool(const toml::table& table, std::string_view key, bool absent,
                                               std::string_view where);
std::expected<std::vector<std::string>, std::string>
required_string_list(const toml::table& table, std::string_view key, std::string_view where);

// The array under `key` (an array of tables, or an inline array of inline
// tables): each element as a table.
std::expected<std::vector<const toml::table*>, std::string>
required_tables(const toml::table& table, std::string_view key, std::string_view where);

} // namespace editor::runtime::toml_fields
