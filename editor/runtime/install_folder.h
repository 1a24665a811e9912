// The folder an install fills and swaps into place, shared by the runtime
// and the voice-model installs: a catalogue id names the installed folder
// (R/I), its archive (R/.I.archive) and its staging folder (R/.I.install),
// and the staging folder replaces the installed one: the two trade names in
// one step, so that I names a whole installation at every moment, even for
// a process killed outright, and the old one then leaves through I.previous.
//
//   if (!is_plain_folder_name(id)) refuse(...);
//   auto done = replace_directory(root / staging_folder_name(id), root / id);
//
// The renames and removals go through `InstallFileOps`, which tests replace
// to make one of them fail.
#pragma once

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace editor::runtime {

// Whether `id` can name a folder inside the target directory and nothing
// else: not empty, not "." or "..", and without "/", "\" or NUL.
bool is_plain_folder_name(std::string_view id);

// ".I.archive" and ".I.install".
std::string archive_file_name(std::string_view id);
std::string staging_folder_name(std::string_view id);

// `target` with the text after its last dot (or, without one, nothing)
// replaced by "previous": "onnxruntime" gives "onnxruntime.previous",
// "voice.v2" gives "voice.previous".
std::filesystem::path previous_path(const std::filesystem::path& target);

// Whether the path's status can be read, following links.
bool path_exists(const std::filesystem::path& path);

using RenamePath = std::function<std::expected<void, base::IoError>(const std::filesystem::path& from,
                                                                    const std::filesystem::path& to)>;
using RemoveTree = std::function<std::expected<void, base::IoError>(const std::filesystem::path& path)>;

// Renames by default through base::replace_with_file, and exchanges through
// base::exchange_names (the folder flushed after each).
struct InstallFileOps {
    RenamePath rename = base::replace_with_file;
    RemoveTree remove_all = base::remove_tree;
    RenamePath exchange = base::exchange_names;
};

// Writes an install's record `bytes` to `path` by base::write_file_atomically
// (a temporary file beside it, flushed and renamed over it; never through a
// link, one at `path` itself replaced); the temporary file is removed after a
// failure.
std::expected<void, base::IoError> atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Moves `staging` into the place of `target`:
//   1. a stale `previous_path(target)` is removed (failure returned);
//   2. without an installed `target`, `staging` is renamed to it (failure
//      returned); else `staging` and `target` exchange their names (failure
//      returned, nothing moved), after which `target` holds the new folder;
//   3. the old folder, now under the staging name, is renamed to
//      `previous_path(target)` (failure returned, the new folder in place);
//   4. the old folder is removed, and a failure to remove it is the result
//      although the new folder is in place.
// On a file system that cannot exchange names (EINVAL, ENOSYS), step 2 moves
// the installed folder to `previous_path(target)` and `staging` after it,
// renaming the old one back when that second rename fails (a failure of that
// is ignored, the first one returned); a process killed between the two
// renames there leaves the old installation under `previous_path(target)`.
std::expected<void, base::IoError> replace_directory(const std::filesystem::path& staging,
                                                     const std::filesystem::path& target,
                                                     const InstallFileOps& ops = {});

} // namespace editor::runtime
