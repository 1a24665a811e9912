#include "project_store/fingerprint.h"

#include "base/blake3.h"
#include "base/descriptor_io.h"
#include "base/io_error.h"
#include "base/numeric.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "project_store/bound_statement.h"
#include "project_store/project_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

namespace project_store {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

StoreError io_error(int code) {
    return StoreError::io(base::io_error_from_errno(code));
}

// What a fingerprint stopped on request fails with.
std::unexpected<StoreError> stopped() {
    return std::unexpected(io_error(ECANCELED));
}

// Directories on the path from the root down to the one being walked, by
// device and inode: meeting one of them again means a link leads back up.
using DirectoryChain = std::vector<std::pair<dev_t, ino_t>>;

std::expected<void, StoreError> walk(const std::filesystem::path& dir, RelativePath& prefix,
                                     DirectoryChain& chain, std::vector<RelativePath>& files,
                                     const std::stop_token& stop) {
    std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
    if (!listing) {
        return std::unexpected(io_error(errno));
    }
    struct stat self {};
    if (::fstat(::dirfd(listing.get()), &self) != 0) {
        return std::unexpected(io_error(errno));
    }
    chain.emplace_back(self.st_dev, self.st_ino);

    while (true) {
        if (stop.stop_requested()) {
            return stopped();
        }
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return std::unexpected(io_error(errno));
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::filesystem::path path = dir / name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            continue; // a dangling link, or a target that cannot be examined
        }
        if (S_ISDIR(info.st_mode)) {
            const bool on_chain =
                std::find(chain.begin(), chain.end(), std::pair(info.st_dev, info.st_ino)) != chain.end();
            if (on_chain) {
                continue; // a link back to a directory being walked: a cycle
            }
            prefix.push_back(name);
            auto walked = walk(path, prefix, chain, files, stop);
            prefix.pop_back();
            if (!walked) {
                return walked;
            }
        } else if (S_ISREG(info.st_mode)) {
            RelativePath file = prefix;
            file.push_back(name);
            files.push_back(std::move(file));
        }
    }
    chain.pop_back();
    return {};
}

} // namespace

std::expected<void, StoreError> collect_files(const std::filesystem::path& root,
                                              const std::filesystem::path& dir,
                                              std::vector<RelativePath>& files, const std::stop_token& stop) {
    // The walk joins entry names onto `dir`, so every path it forms lies
    // below `dir`; `dir` itself must lie below the root.
    RelativePath prefix;
    const std::filesystem::path relative = dir.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
        return std::unexpected(StoreError::invalid("model path escaped bundle"));
    }
    for (const auto& component : relative) {
        if (component != ".") {
            prefix.push_back(component.string());
        }
    }
    DirectoryChain chain;
    return walk(dir, prefix, chain, files, stop);
}

void sort_relative_paths(std::vector<RelativePath>& files) {
    // std::string compares as unsigned bytes, and vectors lexicographically
    // by element, which is the component-wise order.
    std::sort(files.begin(), files.end());
}

std::string relative_path_text(const RelativePath& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) {
            text += '/';
        }
        text += path[i];
    }
    return base::utf8_lossy(text);
}

std::filesystem::path join_relative(const std::filesystem::path& root, const RelativePath& path) {
    std::filesystem::path joined = root;
    for (const std::string& component : path) {
        joined /= component;
    }
    return joined;
}

std::expected<FileStamp, StoreError> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(io_error(errno));
    }
    if (info.st_mtim.tv_sec < 0) {
        return std::unexpected(StoreError::invalid("model mtime predates UNIX epoch"));
    }
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    const std::int64_t seconds = info.st_mtim.tv_sec;
    const std::int64_t nanos = base::saturating_add(base::saturating_mul(seconds, kNanosPerSecond),
                                                    static_cast<std::int64_t>(info.st_mtim.tv_nsec));
    return FileStamp{static_cast<std::uint64_t>(info.st_size), nanos};
}

// A bundle's file is hashed as it is read, whatever its size; it must still
// be a regular file when it is opened (one replaced by a named pipe since the
// walk would hold the open for ever).
constexpr base::FileLimit kBundleFile{std::numeric_limits<std::uint64_t>::max(), "a voice model file"};

std::expected<std::string, StoreError> hash_file(const std::filesystem::path& path,
                                                 const std::stop_token& stop) {
    auto opened = base::open_within(path, kBundleFile);
    if (!opened) {
        return std::unexpected(StoreError::io(std::move(opened.error())));
    }
    const int fd = opened->fd.get();
    // Reads of a file on disk never wait, so this changes nothing for them;
    // a file of /proc that waits for data to come (a link to /proc/kmsg)
    // fails with EAGAIN instead of holding the hash, and its caller, for ever.
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        return std::unexpected(io_error(errno));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    base::Blake3Hasher hasher;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (true) {
        if (stop.stop_requested()) {
            return stopped();
        }
        auto n = base::read_some(fd, buffer);
        if (!n) {
            return std::unexpected(StoreError::io(std::move(n.error())));
        }
        if (*n == 0) {
            break;
        }
        hasher.update(buffer.data(), *n);
    }
    return hasher.finalize_hex();
}

std::expected<std::string, StoreError>
ProjectStore::fingerprint_singer_bundle(const std::filesystem::path& bundle, const std::stop_token& stop) {
    // The walk comes first: its failures end the call before any database work.
    std::vector<RelativePath> files;
    if (auto collected = collect_files(bundle, bundle, files, stop); !collected) {
        return std::unexpected(std::move(collected.error()));
    }
    sort_relative_paths(files);

    // Lookups and upserts in one write transaction, rolled back on any
    // failure so that no row of a failed call remains.
    auto transaction = sqlite::Transaction::begin_immediate(connection_);
    if (!transaction) {
        return sql_failure(std::move(transaction.error()));
    }
    base::Blake3Hasher fingerprint;
    for (const RelativePath& file : files) {
        if (stop.stop_requested()) {
            return stopped();
        }
        const std::filesystem::path path = join_relative(bundle, file);
        auto stamp = file_stamp(path);
        if (!stamp) {
            return std::unexpected(std::move(stamp.error()));
        }
        const std::string cache_path = base::utf8_lossy(path.string());

        auto lookup = bound_statement(
            connection_, "SELECT hash FROM singer_file_hash WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3",
            std::string_view(cache_path), stamp->size, stamp->mtime_ns);
        if (!lookup) {
            return std::unexpected(std::move(lookup.error()));
        }
        auto row = lookup->step();
        if (!row) {
            return sql_failure(std::move(row.error()));
        }
        std::string hash;
        if (*row) {
            auto stored = lookup->column_text(0);
            if (!stored) {
                return sql_failure(std::move(stored.error()));
            }
            hash = std::move(*stored);
        } else {
            auto hashed = hash_file(path, stop);
            if (!hashed) {
                return std::unexpected(std::move(hashed.error()));
            }
            hash = std::move(*hashed);
            auto stored =
                run_bound(connection_,
                          "INSERT INTO singer_file_hash(path, size, mtime_ns, hash) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT(path) DO UPDATE SET size = excluded.size, "
                          "mtime_ns = excluded.mtime_ns, hash = excluded.hash",
                          std::string_view(cache_path), stamp->size, stamp->mtime_ns, std::string_view(hash));
            if (!stored) {
                return std::unexpected(std::move(stored.error()));
            }
        }
        fingerprint.update(relative_path_text(file));
        fingerprint.update(hash);
    }
    if (auto committed = transaction->commit(); !committed) {
        return sql_failure(std::move(committed.error()));
    }
    return fingerprint.finalize_hex();
}

} // namespace project_store
