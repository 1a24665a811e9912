// Reading a whole file into memory.
#pragma once

#include "base/io_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Every byte of the file at `path`. `spare_capacity` more bytes are reserved
// for a caller that grows the contents in place.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path,
                                              std::size_t spare_capacity = 0);

// The file as UTF-8 text: invalid UTF-8 is an error ("stream did not contain
// valid UTF-8").
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

// The most a reader takes from one file, and what its errors call the limit:
// {268435456, "one guest file"}.
struct FileLimit {
    std::uint64_t bytes = 0;
    std::string_view what;
};

// "file is 2147483648 bytes, over the 268435456-byte limit for one guest file"
std::string file_over_limit(std::uint64_t size, const FileLimit& limit);

// Every byte of the file at `path` when it holds at most `limit.bytes`. The
// size the opened file reports is held against the limit before anything is
// read, and no more than one byte past the limit is ever read, so neither a
// file that grows meanwhile nor one that reports no size (a pipe, a file
// under /proc) gets past it. Over the limit: EFBIG with file_over_limit's
// text, or "file is over the N-byte limit for ..." when the size came only
// from reading.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path, const FileLimit& limit);

// read_file within `limit`, as UTF-8 text.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, const FileLimit& limit);

} // namespace base
