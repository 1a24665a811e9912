/*
 * Puts a new file in an old one's place, trying the plain rename first and a detour only when that
 * fails over an existing regular file. The detour keeps the old file under the aside name until
 * the new one is in place, so it can still be moved back. Each early return carries the error of
 * the step that stopped the work.
 */
#include "editor/models/install_files.h"

#include "base/file_operations.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace editor::models {

namespace fs = std::filesystem;

namespace {

bool is_regular_file_at(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

fs::path aside_path(const fs::path& target) {
    const std::string name = target.filename().native();
    const bool usable = !name.empty() && base::is_valid_utf8(name);
    return target.parent_path() / fmt::format(".{}.previous", usable ? name : std::string("model"));
}

std::expected<void, base::IoError> replace_file(const fs::path& source, const fs::path& target,
                                                const runtime::InstallFileOps& ops) {
    auto first = ops.rename(source, target);
    if (first) {
        return first;
    }
    if (!is_regular_file_at(target)) {
        return first;
    }
    const fs::path aside = aside_path(target);
    // A copy left by an earlier replacement goes first, since renaming onto an existing file may
    // be the very thing refused here.
    if (is_regular_file_at(aside)) {
        if (auto removed = base::remove_file(aside); !removed) {
            return removed;
        }
    }
    if (auto moved = ops.rename(target, aside); !moved) {
        return moved;
    }
    if (auto second = ops.rename(source, target); !second) {
        (void)ops.rename(aside, target);
        return second;
    }
    (void)base::remove_file(aside);
    return {};
}

} // namespace editor::models
