#include "base/atomic_file.h"

#include "base/confined_file.h"
#include "base/file_name_fit.h"
#include "base/writer_temporaries.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio> // renameat2, RENAME_EXCHANGE
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// The folder open as `folder` opened again for reading, which a flush needs
// (a path descriptor cannot be flushed). It is opened before a rename, so
// that a folder that cannot be flushed (no descriptor left, no permission to
// read it) fails the move while nothing has moved.
std::expected<UniqueFd, IoError> open_folder_to_flush(int folder) {
    UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return readable;
}

std::atomic<UnflushedFolderSink> g_unflushed_sink{nullptr};

// Flushes the entries of a folder after a file was renamed into it, so that
// the file is found under its new name after a crash. The rename is done:
// a failure here fails nothing and goes to the sink.
void flush_renamed_into(const UniqueFd& readable, const fs::path& folder) {
    if (auto synced = sync_to_disk(readable.get()); !synced) {
        if (const UnflushedFolderSink sink = g_unflushed_sink.load()) {
            sink(folder, synced.error());
        }
    }
}

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The permission bits a new file keeps from the regular file it replaces:
// read, write and execute for each class, never set-user-id, set-group-id
// or sticky, which no writer of new content may carry over.
constexpr mode_t kKeptPermissions = 0777;

// Gives the file open as `fd` exactly `permissions`. A file system that
// refuses the change fails it only where the file would grant more.
std::expected<void, IoError> give_permissions(int fd, mode_t permissions) {
    if (::fchmod(fd, permissions) == 0) {
        return {};
    }
    const IoError refused = io_error_from_errno(errno);
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & kKeptPermissions & ~permissions) == 0) {
        return {};
    }
    return std::unexpected(refused);
}

// Nothing when `name` in `folder` is free, a regular file or a folder (which
// a rename refuses by itself, EISDIR); a link counts as what it names when
// `follow_link`, else as a link, which a rename replaces. Anything else (a
// FIFO, a device, a socket, a link to one of them or to a folder) is refused
// by the error naming `target`: a rename would put a regular file in its
// place.
std::expected<void, IoError> check_target_at(int folder, const fs::path& name, const fs::path& target,
                                             bool follow_link) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    if (S_ISLNK(info.st_mode)) {
        // A link that leads nowhere is replaced as a free name would be.
        if (!follow_link || ::fstatat(folder, name.c_str(), &info, 0) != 0 || S_ISREG(info.st_mode)) {
            return {};
        }
    } else if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return {};
    }
    return std::unexpected(io_error(fmt::format("`{}` is not a regular file", target.string())));
}

// A folder into which files are renamed, open for its flush and locked
// (flock, exclusive) while the renames go on: two writers of the same names
// in it put their files in place one set after the other, never mixed.
struct RenameFolder {
    fs::path path;
    dev_t device = 0;
    ino_t inode = 0;
    UniqueFd readable;
    bool flush = false;
    std::size_t first_file = 0; // of a set, the first file renamed into it
};

std::expected<RenameFolder, IoError> open_rename_folder(int folder, const fs::path& path, bool flush) {
    auto readable = open_folder_to_flush(folder);
    if (!readable) {
        return std::unexpected(std::move(readable.error()));
    }
    struct stat info {};
    if (::fstat(readable->get(), &info) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return RenameFolder{path, info.st_dev, info.st_ino, std::move(*readable), flush};
}

// Waits for the folder's lock. A file system without locks (some network
// ones refuse flock on a folder) leaves the renames unlocked, as they were.
std::expected<void, IoError> lock_folder(const RenameFolder& folder) {
    while (::flock(folder.readable.get(), LOCK_EX) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EBADF || errno == EINVAL) {
            return {};
        }
        return std::unexpected(io_error_from_errno(errno));
    }
    return {};
}

void unlock_folder(const RenameFolder& folder) {
    ::flock(folder.readable.get(), LOCK_UN);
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
    return target.parent_path() / temporary_file_name(target.filename().native(), unique_writer_tag());
}

std::expected<fs::path, IoError> written_path(const fs::path& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(target.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return target;
    }
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) {
        return std::unexpected(io_error_from_errno(errno));
    }
    fs::path resolved(real);
    std::free(real);
    return resolved;
}

std::expected<AtomicFile, IoError> AtomicFile::create(const fs::path& target,
                                                      const AtomicWriteOptions& options) {
    // A name the folder cannot hold fails before anything is written (the
    // temporary's own name is cut to fit, the rename would not be), and says
    // which part of the path is too long.
    if (auto too_long = name_too_long(target)) {
        return std::unexpected(std::move(*too_long));
    }
    // Links below an owned folder are never followed, not even the target;
    // elsewhere a link to a regular file stays, and the file it leads to is
    // the one replaced.
    const bool follow_link = !options.beneath;
    fs::path written = target;
    if (follow_link) {
        auto resolved = written_path(target);
        if (!resolved) {
            return std::unexpected(std::move(resolved.error()));
        }
        written = std::move(*resolved);
    }
    auto folder = open_target_folder(written, options.beneath);
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    if (auto checked = check_target_at(folder->get(), written.filename(), target, follow_link); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // The permissions of the file replaced, kept by its replacement; a new
    // file gets those of any file this process creates.
    mode_t permissions = 0666;
    bool replaces = false;
    if (struct stat existing{};
        ::fstatat(folder->get(), written.filename().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode)) {
        permissions = existing.st_mode & kKeptPermissions;
        replaces = true;
    }
    // A writer killed outright left its temporaries here; this is where the
    // next one comes. (A folder is looked at by every writer: one looked at
    // before may since have been removed and its inode given to another.)
    remove_stale_temporaries(folder->get());
    const fs::path temporary = unique_temp_path(written).filename();
    // The temporary file exists only registered: a termination signal
    // removes it.
    const TerminationHold hold;
    // A link planted at the temporary name is never followed.
    UniqueFd out(::openat(folder->get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!out) {
        return std::unexpected(io_error_from_errno(errno));
    }
    // Created with the replaced file's bits less the umask, never more than
    // it granted, then given them exactly (a refusal leaves it narrower).
    if (replaces) {
        (void)give_permissions(out.get(), permissions);
    }
    // The lock tells a sweep in another process that the writer lives; it
    // is held by a descriptor of its own until the file is renamed or
    // removed, the writing one being closed before that. Without locks
    // (some network file systems) the process id alone keeps the file.
    UniqueFd held;
    if (::flock(out.get(), LOCK_EX | LOCK_NB) == 0) {
        held.reset(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    }
    AtomicFile file;
    file.target_ = target;
    file.written_ = written;
    file.name_ = written.filename();
    file.temporary_ = temporary;
    file.folder_ = std::move(*folder);
    file.registration_ = TemporaryRegistration(file.folder_.get(), temporary.native());
    file.out_ = std::move(out);
    file.held_ = std::move(held);
    file.sync_ = options.sync;
    file.follow_link_ = follow_link;
    return file;
}

std::expected<void, IoError> keep_permissions_of(int fd, const fs::path& replaced) {
    struct stat existing {};
    if (::stat(replaced.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return {};
    }
    return give_permissions(fd, existing.st_mode & kKeptPermissions);
}

fs::path AtomicFile::temporary_path() const {
    return written_.parent_path() / temporary_;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        remove_temporary();
        target_ = std::move(other.target_);
        written_ = std::move(other.written_);
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        folder_ = std::move(other.folder_);
        registration_ = std::move(other.registration_);
        out_ = std::move(other.out_);
        held_ = std::move(other.held_);
        sync_ = other.sync_;
        follow_link_ = other.follow_link_;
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
    registration_.release();
    held_.reset();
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

std::expected<void, IoError> AtomicFile::check_target() const {
    return check_target_at(folder_.get(), name_, target_, follow_link_);
}

std::expected<void, IoError> AtomicFile::rename_into_place() {
    if (auto checked = check_target(); !checked) {
        return checked;
    }
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    in_place_ = true;
    registration_.release();
    held_.reset();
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
    // A folder that cannot be read (only written to) can still take an
    // unflushed file, unlocked.
    auto folder = open_rename_folder(folder_.get(), folder_of(written_), sync_);
    if (!folder && sync_) {
        return fail(std::move(folder.error()));
    }
    if (folder) {
        if (auto locked = lock_folder(*folder); !locked) {
            return fail(std::move(locked.error()));
        }
    }
    if (auto renamed = rename_into_place(); !renamed) {
        return fail(std::move(renamed.error()));
    }
    if (folder) {
        unlock_folder(*folder);
        if (sync_) {
            flush_renamed_into(folder->readable, folder->path);
        }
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
    // A target that would fail its rename after others had been done (a
    // folder), or that is no regular file, is refused while nothing has
    // moved; so is a folder that could not be flushed after.
    std::vector<RenameFolder> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat info {};
        if (::fstatat(files[i].folder_.get(), files[i].name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            return fail(i, io_error_from_errno(EISDIR));
        }
        if (auto checked = files[i].check_target(); !checked) {
            return fail(i, std::move(checked.error()));
        }
        auto folder =
            open_rename_folder(files[i].folder_.get(), folder_of(files[i].written_), files[i].sync_);
        if (!folder) {
            if (files[i].sync_) {
                return fail(i, std::move(folder.error()));
            }
            continue; // an unflushed file in a folder that cannot be read goes in unlocked
        }
        const auto same = std::find_if(folders.begin(), folders.end(), [&](const RenameFolder& known) {
            return known.device == folder->device && known.inode == folder->inode;
        });
        if (same == folders.end()) {
            folder->first_file = i;
            folders.push_back(std::move(*folder));
        } else {
            same->flush = same->flush || folder->flush;
        }
    }
    // Each folder's lock is held across all the renames, taken in one order
    // by every writer (device, then inode), so that two never wait on each
    // other.
    std::sort(folders.begin(), folders.end(), [](const RenameFolder& a, const RenameFolder& b) {
        return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
    });
    for (const RenameFolder& folder : folders) {
        if (auto locked = lock_folder(folder); !locked) {
            return fail(folder.first_file, std::move(locked.error()));
        }
    }
    {
        // The files go in place together: a termination signal waits for
        // the last rename.
        const TerminationHold hold;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (auto renamed = files[i].rename_into_place(); !renamed) {
                return fail(i, std::move(renamed.error()));
            }
        }
    }
    for (const RenameFolder& folder : folders) {
        unlock_folder(folder);
    }
    for (const RenameFolder& folder : folders) {
        if (folder.flush) {
            flush_renamed_into(folder.readable, folder.path);
        }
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

std::expected<void, IoError> check_output_target(const fs::path& target) {
    return check_target_at(AT_FDCWD, target, target, true);
}

void set_unflushed_folder_sink(UnflushedFolderSink sink) {
    g_unflushed_sink.store(sink);
}

std::expected<void, IoError> replace_with_file(const fs::path& from, const fs::path& to) {
    const fs::path folder = folder_of(to);
    UniqueFd readable(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) {
        return std::unexpected(io_error_from_errno(errno));
    }
    if (auto checked = check_target_at(readable.get(), to.filename(), to, true); !checked) {
        return checked;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    flush_renamed_into(readable, folder);
    return {};
}

std::expected<void, IoError> exchange_names(const fs::path& first, const fs::path& second) {
    const fs::path folder = folder_of(second);
    UniqueFd readable(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) {
        return std::unexpected(io_error_from_errno(errno));
    }
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    flush_renamed_into(readable, folder);
    return {};
}

} // namespace base
