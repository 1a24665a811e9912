// Reading a whole file into memory, within a limit.
//
// Every reader of outside bytes (a project, a package, a voice folder, the
// settings, a file the user picks) comes through here, so that no file gets
// more memory than the limit its caller names:
//
//   constexpr base::FileLimit kPresetLimit{10 * 1024 * 1024, "a preset"};
//   auto text = base::read_text_file(path, kPresetLimit);
//   if (!text) show(fmt::format("read `{}`: {}", path_text(path), text.error().message));
#pragma once

#include "base/descriptor_io.h"
#include "base/io_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The most a reader takes from one file, what its errors call the limit:
// {268435456, "one guest file"}.
struct FileLimit {
    std::uint64_t bytes = 0;
    std::string_view what;
};

// "file is 2147483648 bytes, over the 268435456-byte limit for one guest file"
std::string file_over_limit(std::uint64_t size, const FileLimit& limit);

// Why a file of type `mode` (stat's st_mode) is refused, where only a
// regular file is read: "file is not a regular file but a named pipe" (a
// character device, ...), EISDIR for a folder; none for a regular file. For a caller
// that must not open the file to learn its type: closing any descriptor of a
// SQLite database drops every lock this process holds on it.
std::optional<IoError> not_a_regular_file(unsigned mode);

// An open regular file and the size it reported when opened (0 for one
// that reports none, such as those in /proc).
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens the regular file at `path` (links followed) for reading within
// `limit`. Anything else fails by its type, looked at before it is opened:
// "file is not a regular file but a named pipe" (a character device, a
// socket, ...), EISDIR for a folder; so no open waits for a pipe's writer or
// wakes a device. A file whose size is over the limit fails with EFBIG and
// file_over_limit's text. Each before anything is read. For a reader that
// takes the bytes its own way (a decoder reading as it goes, a mapping); it
// holds the reading to the limit itself.
std::expected<OpenedFile, IoError> open_within(const std::filesystem::path& path, const FileLimit& limit);

// The bytes of a file opened with open_within, from its position to its end,
// when they are at most `limit.bytes` (the same limit): no more than one
// byte past it is read; then EFBIG with "file is over the N-byte limit for
// ...". `spare_capacity` more bytes are reserved for a caller that grows the
// contents in place.
std::expected<std::string, IoError> read_opened(const OpenedFile& file, const FileLimit& limit,
                                                std::size_t spare_capacity = 0);

// Every byte of the file at `path` when it holds at most `limit.bytes`. The
// file is opened with open_within and read with read_opened, so neither a
// file that grows meanwhile nor one that reports no size (a file under
// /proc) gets past the limit.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path, const FileLimit& limit,
                                              std::size_t spare_capacity = 0);

// read_file within `limit`, as UTF-8 text: invalid UTF-8 is an error
// ("stream did not contain valid UTF-8").
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, const FileLimit& limit);

} // namespace base
