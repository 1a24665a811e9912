// TOML text for the small files the programs write by hand, key by key in a
// fixed order (a TOML library would sort the keys): the one quoting of
// strings and keys. Reading stays with toml++.
#pragma once

#include <string>
#include <string_view>

namespace base {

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
