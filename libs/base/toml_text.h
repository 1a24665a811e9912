// TOML text. Reading: the one entry point through which both programs read
// TOML, toml++ behind a bound on nesting (call toml::parse nowhere else).
// Writing: for the small files the programs write by hand, key by key in a
// fixed order (a TOML library would sort the keys), the one quoting of
// strings and keys.
//
//     auto document = base::parse_toml(text);
//     if (!document) {
//         fmt::print("line {}: {}", document.error().source.begin.line, document.error().description);
//     }
#pragma once

#include <toml++/toml.h>

#include <expected>
#include <string>
#include <string_view>

namespace base {

// A document nested deeper than this is refused before toml++ reads it.
// The depth counts every table name of a header ("[a.b.c]" is 3, "[[a.b]]"
// 3 with its array), every dotted part of a key, and every array and inline
// table a value opens, added up along the way from the top. toml++ bounds
// only the last of these, and recurses through the others: a header nested
// 100,000 deep exhausts the stack.
inline constexpr int kTomlMaxDepth = 128;

// Why a document did not parse: toml++'s description and place, or for one
// nested too deeply "exceeded maximum nesting depth of 128" at the key part or
// bracket that passes the bound. Lines and columns count from 1, columns in
// code points.
struct TomlParseError {
    std::string description;
    toml::source_region source;
};

// The document in `text`; a parse error comes back as the value, never as
// toml++'s exception.
std::expected<toml::table, TomlParseError> parse_toml(std::string_view text);

// `text` as a TOML basic string: in double quotes, with \" \\ \b \t \n \f \r
// and every other control character (U+0000 to U+001F, U+007F) as \uXXXX;
// other bytes unchanged.
std::string toml_basic_string(std::string_view text);

// `key` as a TOML key: bare when it is non-empty and only ASCII letters,
// digits, '_' and '-'; else a literal string ('...') when it holds a
// backslash and neither an apostrophe nor a control character; else a basic
// string.
std::string toml_key(std::string_view key);

} // namespace base
