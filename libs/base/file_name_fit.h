// A file name made short enough for the file system and the programs that
// take one: Linux refuses a name (one path component) of more than NAME_MAX
// (255) bytes, and a desktop's file dialog proposes what it is given.
#pragma once

#include "base/io_error.h"

#include <climits>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// `name` when it holds at most `max_bytes` bytes; else its start cut at a
// character boundary so that, with its extension (the last "." and what
// follows, when that is at most 16 bytes) put back, the whole holds at most
// `max_bytes`: "{a long stem}.velmora" keeps ".velmora".
std::string fit_file_name(std::string_view name, std::size_t max_bytes = NAME_MAX);

// Why `path` cannot name a file: one of its components is longer than
// NAME_MAX bytes (the last one by `suffix_bytes` more, for the files named
// after it, such as a database's "-journal"), or the whole is longer than
// PATH_MAX - 1 bytes. ENAMETOOLONG with a text that names which; none when
// every part fits. The system alone would say only that the file cannot be
// opened.
std::optional<IoError> name_too_long(const std::filesystem::path& path, std::size_t suffix_bytes = 0);

} // namespace base
