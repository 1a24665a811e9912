// Copying the native libraries out of a runtime archive into one flat folder.
#include "editor/runtime/runtime_archive.h"

#include "base/confined_file.h"
#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/unicode.h"
#include "editor/runtime/archive_reader.h"

#include <archive_entry.h>
#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <set>
#include <system_error>

namespace editor::runtime {

namespace fs = std::filesystem;

namespace {

// Bytes read from the archive file at a time.
constexpr std::size_t kArchiveReadBlock = 32 * 1024;
// Bytes copied at a time from a written library to its plain name.
constexpr std::size_t kCopyBlock = 256 * 1024;
// Bytes written before the disk is asked to start on them, so that flushing a
// large library overlaps with decompressing it.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

std::unexpected<base::IoError> errno_failure(int code) {
    return std::unexpected(base::io_error_from_errno(code));
}

std::unexpected<base::IoError> cancelled() {
    return std::unexpected(base::IoError{EINTR, "install cancelled"});
}

bool raised(const std::atomic<std::uint8_t>& cancel) {
    return cancel.load(std::memory_order_relaxed) != 0;
}

// Whether the entry holds the bytes of a plain file worth a look.
bool is_plain_file(archive_entry* entry, ArchiveKind kind) {
    if (archive_entry_hardlink(entry) != nullptr) {
        return false; // a tar hard link: file type 0 with a link target
    }
    const auto type = archive_entry_filetype(entry);
    if (kind.value == ArchiveKind::TarGz) {
        return type == AE_IFREG;
    }
    const char* name = archive_entry_pathname(entry);
    const std::string_view n = name != nullptr ? name : "";
    return type != AE_IFLNK && type != AE_IFDIR && !n.ends_with('/') && !n.ends_with('\\');
}

// The entry's full path as text, or nothing when it has none to offer.
std::optional<std::string> entry_path(archive_entry* entry, ArchiveKind kind) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        name = archive_entry_pathname_utf8(entry);
    }
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string path(name);
    if (kind.value == ArchiveKind::TarGz && !base::is_valid_utf8(path)) {
        return std::nullopt;
    }
    return path;
}

// Streams the current entry's bytes into the file `part` of `folder`
// (created or truncated, never through a link), flushed to disk. Returns the
// length written.
std::expected<std::uint64_t, base::IoError> write_entry(archive* a, const fs::path& folder,
                                                        const fs::path& part) {
    auto opened = base::open_file_beneath(folder, part, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    base::UniqueFd out = std::move(*opened);
    std::array<char, kExtractBlockSize> block;
    std::uint64_t length = 0;
    std::uint64_t written_back = 0;
    while (true) {
        const la_ssize_t n = archive_read_data(a, block.data(), block.size());
        if (n == 0) {
            break;
        }
        // A warning here is a failure too: a zip checksum mismatch arrives
        // that way, with the entry's bytes dropped.
        if (n < 0) {
            return std::unexpected(archive_error(a));
        }
        if (auto written =
                base::write_all(out.get(), std::string_view(block.data(), static_cast<std::size_t>(n)));
            !written) {
            return std::unexpected(std::move(written.error()));
        }
        length += static_cast<std::uint64_t>(n);
        if (length - written_back >= kWritebackStep) {
            base::start_writeback(out.get(), written_back, length - written_back);
            written_back = length;
        }
    }
    if (auto synced = base::sync_to_disk(out.get()); !synced) {
        return std::unexpected(std::move(synced.error()));
    }
    if (auto closed = out.close(); !closed) {
        return std::unexpected(std::move(closed.error()));
    }
    return length;
}

// Copies the file `source` of `folder` onto its file `target` with its
// permission bits, overwriting it.
std::expected<void, base::IoError> copy_library(const fs::path& folder, const fs::path& source,
                                                const fs::path& target) {
    auto opened_in = base::open_file_beneath(folder, source, O_RDONLY);
    if (!opened_in) {
        return std::unexpected(std::move(opened_in.error()));
    }
    base::UniqueFd in = std::move(*opened_in);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        return errno_failure(errno);
    }
    auto opened_out = base::open_file_beneath(folder, target, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened_out) {
        return std::unexpected(std::move(opened_out.error()));
    }
    base::UniqueFd out = std::move(*opened_out);
    // Bytes are read into the block before they are written, so it is not zero-filled.
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlock);
    while (true) {
        auto n = base::read_some(in.get(), std::span(block.get(), kCopyBlock));
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        if (*n == 0) {
            break;
        }
        if (auto written = base::write_all(out.get(), std::span(block.get(), *n)); !written) {
            return written;
        }
    }
    if (::fchmod(out.get(), info.st_mode & 07777) != 0) {
        return errno_failure(errno);
    }
    if (auto synced = base::sync_to_disk(out.get()); !synced) {
        return synced;
    }
    return out.close();
}

std::expected<ArchiveReader, base::IoError> open_reader(int fd, ArchiveKind kind) {
    ArchiveReader reader(archive_read_new());
    if (!reader) {
        return errno_failure(ENOMEM);
    }
    archive* a = reader.get();
    if (kind.value == ArchiveKind::TarGz) {
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
    } else {
        archive_read_support_format_zip_seekable(a);
    }
    if (archive_read_open_fd(a, fd, kArchiveReadBlock) != ARCHIVE_OK) {
        return std::unexpected(archive_error(a));
    }
    return reader;
}

} // namespace

std::expected<void, base::IoError> extract_libraries(const fs::path& archive_path, ArchiveKind kind,
                                                     const fs::path& destination, std::string_view entry_name,
                                                     const std::atomic<std::uint8_t>& cancel) {
    if (auto made = base::make_folders(destination); !made) {
        return made;
    }
    const auto fd = base::open_file(archive_path, O_RDONLY);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    const Utf8NamesOnThisThread utf8_names;
    auto reader = open_reader(fd->get(), kind);
    if (!reader) {
        return std::unexpected(std::move(reader.error()));
    }
    archive* a = reader->get();

    std::set<std::string> written;
    std::optional<fs::path> entry_library;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // A warning from the header (an undecodable name, say) is no failure.
        if (status < ARCHIVE_WARN) {
            if (raised(cancel)) {
                return cancelled();
            }
            return std::unexpected(archive_error(a));
        }
        if (raised(cancel)) {
            return cancelled();
        }
        if (!is_plain_file(entry, kind)) {
            continue;
        }
        const auto path = entry_path(entry, kind);
        const auto name = path ? native_library_name(*path) : std::nullopt;
        if (!name) {
            continue;
        }
        // Only the last name element counts: the archive's folders, "..",
        // and a leading "/" are all dropped here.
        const fs::path target = destination / *name;
        // The first entry of each name wins.
        if (written.insert(*name).second) {
            fs::path part = target.filename();
            part.replace_extension("part");
            auto length = write_entry(a, destination, part);
            if (!length) {
                return std::unexpected(std::move(length.error()));
            }
            if (*length == 0) {
                return std::unexpected(
                    base::IoError{EBADMSG, fmt::format("runtime library `{}` is empty", *name)});
            }
            if (auto renamed = base::rename_beneath(destination, part, target.filename()); !renamed) {
                return renamed;
            }
        }
        if (!entry_library && is_entry_library(*name, entry_name)) {
            entry_library = target;
        }
    }
    if (raised(cancel)) {
        return cancelled();
    }
    if (!entry_library) {
        return std::unexpected(base::IoError{ENOENT, "ONNX Runtime entry library missing"});
    }
    // An archive that holds the library only under a versioned name (the
    // plain name being a link, which is never made) still yields it.
    const fs::path plain = destination / entry_name;
    if (*entry_library != plain) {
        return copy_library(destination, entry_library->filename(), plain.filename());
    }
    return {};
}

} // namespace editor::runtime
