// Reading a whole file into memory.
#pragma once

#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <string>

namespace base {

// Every byte of the file at `path`.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path);

// The file as UTF-8 text: invalid UTF-8 is an error ("stream did not contain
// valid UTF-8").
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

} // namespace base
