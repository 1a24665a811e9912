#include "editor/models/install_files.h"

#include "base/confined_file.h"
#include "base/descriptor_io.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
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
    if (is_regular_file_at(aside) && ::unlink(aside.c_str()) != 0) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    if (auto moved = ops.rename(target, aside); !moved) {
        return moved;
    }
    if (auto second = ops.rename(source, target); !second) {
        (void)ops.rename(aside, target);
        return second;
    }
    (void)::unlink(aside.c_str());
    return {};
}

std::expected<void, base::IoError> atomic_write(const fs::path& path, std::string_view bytes,
                                                const runtime::InstallFileOps& ops) {
    fs::path temporary = path;
    temporary.replace_extension("toml.part");
    auto opened =
        base::open_file_beneath(temporary.parent_path(), temporary.filename(), O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    base::UniqueFd out = std::move(*opened);
    if (auto written = base::write_all(out.get(), bytes); !written) {
        return written;
    }
    if (auto synced = base::sync_to_disk(out.get()); !synced) {
        return synced;
    }
    if (auto closed = out.close(); !closed) {
        return closed;
    }
    return replace_file(temporary, path, ops);
}

} // namespace editor::models
