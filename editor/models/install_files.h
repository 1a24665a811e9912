// Putting a voice model's files into place during its install. A file
// extracted or written beside its target replaces it by a rename; when that
// rename fails onto an existing regular file, the old file is moved aside as
// ".NAME.previous", the rename is repeated, and the aside copy is deleted, or
// moved back when the second rename fails too.
//
//   auto placed = replace_file(part_path, final_path);
//
// The renames go through the install's file operations (InstallFileOps), so
// that tests can make one of them fail.
#pragma once

#include "base/io_error.h"
#include "editor/runtime/install_folder.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace editor::models {

// ".NAME.previous" beside `target`; "model" stands for a last name element
// that is missing or not UTF-8.
std::filesystem::path aside_path(const std::filesystem::path& target);

// Moves `source` onto `target` as described above.
std::expected<void, base::IoError> replace_file(const std::filesystem::path& source,
                                                const std::filesystem::path& target,
                                                const runtime::InstallFileOps& ops = {});

} // namespace editor::models
