#include "editor/runtime/install_folder.h"

#include "base/atomic_file.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <system_error>

namespace editor::runtime {

namespace fs = std::filesystem;

bool is_plain_folder_name(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string archive_file_name(std::string_view id) {
    return fmt::format(".{}.archive", id);
}

std::string staging_folder_name(std::string_view id) {
    return fmt::format(".{}.install", id);
}

fs::path previous_path(const fs::path& target) {
    fs::path backup = target;
    backup.replace_extension("previous");
    return backup;
}

bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, base::IoError> atomic_write(const fs::path& path, std::string_view bytes) {
    return base::write_file_atomically(path, bytes, {.beneath = path.parent_path()});
}

std::expected<void, base::IoError> replace_directory(const fs::path& staging, const fs::path& target,
                                                     const InstallFileOps& ops) {
    const fs::path backup = previous_path(target);
    if (path_exists(backup)) {
        if (auto removed = ops.remove_all(backup); !removed) {
            return removed;
        }
    }
    if (path_exists(target)) {
        if (auto moved = ops.rename(target, backup); !moved) {
            return moved;
        }
    }
    if (auto swapped = ops.rename(staging, target); !swapped) {
        if (path_exists(backup)) {
            (void)ops.rename(backup, target);
        }
        return swapped;
    }
    if (path_exists(backup)) {
        return ops.remove_all(backup);
    }
    return {};
}

} // namespace editor::runtime
