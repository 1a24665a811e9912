// Reading a whole file into memory.
#pragma once

#include "base/io_error.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace base {

// Every byte of the file at `path`. `spare_capacity` more bytes are reserved
// for a caller that grows the contents in place.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path,
                                              std::size_t spare_capacity = 0);

// The file as UTF-8 text: invalid UTF-8 is an error ("stream did not contain
// valid UTF-8").
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

} // namespace base
