#include "base/atomic_file.h"

#include "base/confined_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace base {

namespace fs = std::filesystem;

namespace {

// The target's folder, where the temporary file is made and renamed.
std::expected<UniqueFd, IoError> open_target_folder(const fs::path& target,
                                                    const std::optional<fs::path>& beneath) {
    if (beneath) {
        const fs::path name = target.lexically_relative(*beneath);
        if (auto checked = check_name_beneath(name); !checked || name.filename() == ".") {
            return std::unexpected(IoError{
                EINVAL, fmt::format("`{}` is not a name below `{}`", target.string(), beneath->string())});
        }
        return open_folder_beneath(*beneath, name.parent_path());
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return fd;
}

// Flushes the entries of the folder open as `folder` (a path descriptor
// cannot be flushed itself: the folder is opened again for reading through
// it), so that a file renamed into it is found under its new name after a
// crash.
std::expected<void, IoError> sync_folder_at(int folder) {
    UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return sync_to_disk(readable.get());
}

// How much of a file flushed at the end is written before its writeback is
// started: the disk then takes each step while the next one is copied, and
// the final flush finds little left (a 64 MB file goes to disk in about
// two thirds of the time of one write and a whole flush).
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

} // namespace

std::string unique_writer_tag() {
    static std::atomic<std::uint64_t> counter{0};
    return fmt::format("{}-{}", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
}

fs::path unique_temp_path(const fs::path& target) {
    return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), unique_writer_tag());
}

std::expected<AtomicFile, IoError> AtomicFile::create(const fs::path& target,
                                                      const AtomicWriteOptions& options) {
    auto folder = open_target_folder(target, options.beneath);
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    const fs::path temporary = (options.temp_path ? *options.temp_path : unique_temp_path(target)).filename();
    // A link planted at the temporary name is never followed.
    UniqueFd out(::openat(folder->get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) {
        return std::unexpected(io_error_from_errno(errno));
    }
    AtomicFile file;
    file.target_ = target;
    file.name_ = target.filename();
    file.temporary_ = temporary;
    file.folder_ = std::move(*folder);
    file.out_ = std::move(out);
    file.sync_ = options.sync;
    return file;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        remove_temporary();
        target_ = std::move(other.target_);
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        folder_ = std::move(other.folder_);
        out_ = std::move(other.out_);
        sync_ = other.sync_;
        finished_ = other.finished_;
        in_place_ = other.in_place_;
        step_start_ = other.step_start_;
        step_bytes_ = other.step_bytes_;
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    remove_temporary();
}

void AtomicFile::remove_temporary() {
    out_.reset();
    if (folder_ && !in_place_) {
        ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    }
    folder_.reset();
}

std::expected<void, IoError> AtomicFile::write(std::string_view bytes) {
    return write(std::span(&bytes, 1));
}

// The pieces go out in steps of kWritebackStep bytes (pieces split where a
// step ends), each step's writeback started as soon as it is whole.
std::expected<void, IoError> AtomicFile::write(std::span<const std::string_view> pieces) {
    if (!out_) {
        return std::unexpected(io_error_from_errno(EBADF));
    }
    if (!sync_) {
        return write_all_gathered(out_.get(), pieces);
    }
    std::vector<std::string_view> batch;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), kWritebackStep - step_bytes_));
            batch.push_back(piece.substr(0, take));
            step_bytes_ += take;
            piece.remove_prefix(take);
            if (step_bytes_ == kWritebackStep) {
                if (auto written = write_all_gathered(out_.get(), batch); !written) {
                    return written;
                }
                batch.clear();
                start_writeback(out_.get(), step_start_, step_bytes_);
                step_start_ += step_bytes_;
                step_bytes_ = 0;
            }
        }
    }
    return batch.empty() ? std::expected<void, IoError>{} : write_all_gathered(out_.get(), batch);
}

std::expected<void, IoError> AtomicFile::finish() {
    if (finished_) {
        return {};
    }
    if (!out_) {
        return std::unexpected(io_error_from_errno(EBADF));
    }
    if (sync_) {
        if (auto synced = sync_to_disk(out_.get()); !synced) {
            return synced;
        }
    }
    if (auto closed = out_.close(); !closed) {
        return closed;
    }
    finished_ = true;
    return {};
}

std::expected<void, IoError> AtomicFile::rename_into_place() {
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    in_place_ = true;
    return {};
}

std::expected<void, IoError> AtomicFile::commit() {
    auto fail = [&](IoError error) -> std::expected<void, IoError> {
        remove_temporary();
        return std::unexpected(std::move(error));
    };
    if (auto finished = finish(); !finished) {
        return fail(std::move(finished.error()));
    }
    if (auto renamed = rename_into_place(); !renamed) {
        return fail(std::move(renamed.error()));
    }
    if (sync_) {
        return sync_folder_at(folder_.get());
    }
    return {};
}

std::expected<void, CommitFailure> commit_all(std::span<AtomicFile> files) {
    auto fail = [&](std::size_t index, IoError error) -> std::expected<void, CommitFailure> {
        for (AtomicFile& file : files) {
            file.remove_temporary();
        }
        return std::unexpected(CommitFailure{index, std::move(error)});
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto finished = files[i].finish(); !finished) {
            return fail(i, std::move(finished.error()));
        }
    }
    // A folder in a target's place would fail its rename after others had
    // been done: it is refused while nothing has moved.
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat info {};
        if (::fstatat(files[i].folder_.get(), files[i].name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            return fail(i, io_error_from_errno(EISDIR));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto renamed = files[i].rename_into_place(); !renamed) {
            return fail(i, std::move(renamed.error()));
        }
    }
    std::vector<fs::path> flushed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path folder = files[i].target_.parent_path();
        if (!files[i].sync_ || std::find(flushed.begin(), flushed.end(), folder) != flushed.end()) {
            continue;
        }
        if (auto synced = sync_folder_at(files[i].folder_.get()); !synced) {
            return std::unexpected(CommitFailure{i, std::move(synced.error())});
        }
        flushed.push_back(folder);
    }
    return {};
}

std::expected<void, IoError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
    return write_file_atomically(target, std::span(&bytes, 1), options);
}

std::expected<void, IoError> write_file_atomically(const fs::path& target,
                                                   std::span<const std::string_view> pieces,
                                                   const AtomicWriteOptions& options) {
    auto file = AtomicFile::create(target, options);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    if (auto written = file->write(pieces); !written) {
        return written;
    }
    return file->commit();
}

std::expected<void, IoError> replace_with_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return sync_folder_at(fd.get());
}

} // namespace base
