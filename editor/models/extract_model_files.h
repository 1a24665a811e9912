// Taking the five files of a voice model out of its zip archive, whatever
// folders the archive keeps them in and however it spells their names:
//
//   auto opened = open_model_archive(archive_path);
//   auto done = extract_model_files(*opened, "TONE", staged_dir, cancel, progress);
//
// For each of "info.toml", "t.bin", "p.bin", "s.bin" and "v.bin" the entries
// whose last name element matches (ASCII case ignored) are candidates; one
// whose whole name contains the model id (compared in ASCII upper case) is
// preferred, then the shorter name, then the earlier entry. Each chosen entry
// is written under its fixed lower-case name directly in the staged folder,
// through ".NAME.part", whatever path the archive stored it under; links are
// never created, and no output is opened through one.
//
// libarchive reads a zip forward only, so the archive is opened afresh for
// each chosen file, which keeps the files in the order above.
#pragma once

#include "editor/download/verified_download.h"
#include "editor/models/model_install_error.h"
#include "editor/runtime/install_folder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::models {

// The files of a model folder, in the order they are taken.
inline constexpr std::array<std::string_view, 5> kModelArchiveFiles = {"info.toml", "t.bin", "p.bin", "s.bin",
                                                                       "v.bin"};
// Bytes copied from the archive at a time.
inline constexpr std::size_t kModelCopyBufferSize = 256 * 1024;

// One file entry of the archive: its stored name and uncompressed size.
// Folders and links are not listed.
struct ModelArchiveEntry {
    std::string name;
    std::uint64_t size = 0;
};

struct ModelArchive {
    std::filesystem::path path;
    std::vector<ModelArchiveEntry> entries; // archive order
};

// Lists the archive's entries. A file that cannot be opened gives Io, one
// that does not read as a zip Archive.
std::expected<ModelArchive, ModelInstallError> open_model_archive(const std::filesystem::path& path);

// The index of the entry chosen for `file_name`, or nothing.
std::optional<std::size_t> choose_model_entry(std::span<const ModelArchiveEntry> entries,
                                              std::string_view file_name, std::string_view model_id);

// Writes the five files into `staged_dir` (which must exist), reporting
// bytes written so far ÷ the five sizes' sum (1 when that is 0) after every
// chunk. The cancel level is read before each file, after creating its
// temporary file and after every chunk.
std::expected<void, ModelInstallError>
extract_model_files(const ModelArchive& archive, std::string_view model_id,
                    const std::filesystem::path& staged_dir, const std::atomic<std::uint8_t>& cancel,
                    const download::ProgressCallback& progress, const runtime::InstallFileOps& ops = {});

} // namespace editor::models
