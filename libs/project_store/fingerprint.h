// Pieces of the voice-model bundle fingerprint (ProjectStore::
// fingerprint_singer_bundle): the walk that collects a bundle's regular
// files, the order they are hashed in, and the streaming file hash.
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace project_store {

// A file's path below the bundle root, one name per component.
using RelativePath = std::vector<std::string>;

// Appends every regular file below `dir` (relative to `root`) to `files`,
// following symbolic links to files and directories. Entries that are
// neither, and links whose target cannot be examined, are skipped. A
// directory that is already being walked higher up (a link cycle) is skipped
// too, so the walk always ends. A directory that cannot be listed is Io; so
// is a stop requested on `stop`, looked at before each entry (ECANCELED).
std::expected<void, StoreError> collect_files(const std::filesystem::path& root,
                                              const std::filesystem::path& dir,
                                              std::vector<RelativePath>& files,
                                              const std::stop_token& stop = {});

// Sorts component by component, each compared as a byte string: "a/b"
// before "a.b".
void sort_relative_paths(std::vector<RelativePath>& files);

// The components joined with "/", invalid UTF-8 replaced by U+FFFD.
std::string relative_path_text(const RelativePath& path);

// The bundle directory as given, joined with the relative path.
std::filesystem::path join_relative(const std::filesystem::path& root, const RelativePath& path);

// What the per-file hash cache compares: size and modification time.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0; // saturated at the largest signed 64-bit value
};

// Metadata of `path` (links followed). A failure is Io; a modification time
// before 1970 is Invalid "model mtime predates UNIX epoch".
std::expected<FileStamp, StoreError> file_stamp(const std::filesystem::path& path);

// The lower-case hex BLAKE3 digest of the file's bytes, read in pieces so
// that memory stays bounded whatever the file's size. A failure is Io; so is
// a stop requested on `stop`, looked at before each piece (ECANCELED), and a
// read that would wait for data to come (EAGAIN).
std::expected<std::string, StoreError> hash_file(const std::filesystem::path& path,
                                                 const std::stop_token& stop = {});

} // namespace project_store
