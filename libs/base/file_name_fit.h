// A file name made short enough for the file system and the programs that
// take one: Linux refuses a name (one path component) of more than NAME_MAX
// (255) bytes, and a desktop's file dialog proposes what it is given.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// `name` when it holds at most `max_bytes` bytes; else its start cut at a
// character boundary so that, with its extension (the last "." and what
// follows, when that is at most 16 bytes) put back, the whole holds at most
// `max_bytes`: "{a long stem}.velmora" keeps ".velmora".
std::string fit_file_name(std::string_view name, std::size_t max_bytes = NAME_MAX);

} // namespace base
