/*
 * Lists a model's zip archive, picks the entry for each required file and unpacks those entries
 * into a staging directory. open_model_archive records names and sizes by position;
 * extract_model_files passes that list to choose_model_entry, then reopens the archive for each
 * file and steps to the chosen position. The position is the link between the two passes, so both
 * must count the same headers. Each file is written under a temporary name and takes its final one
 * when complete. Failures and cancellation come back as ModelInstallError.
 */
#include "editor/models/extract_model_files.h"

#include "base/confined_file.h"
#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "editor/models/install_files.h"
#include "editor/runtime/archive_reader.h"

#include <archive_entry.h>
#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace editor::models {

namespace fs = std::filesystem;

namespace {

// Bytes read from the archive file at a time.
constexpr std::size_t kModelArchiveReadBlock = 64 * 1024;

// Splits at either separator, so "a\b/model.bin" gives "model.bin"; a name without one is returned
// whole. The result is a view into the argument.
std::string_view last_name_part(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool model_cancel_raised(const std::atomic<std::uint8_t>& cancel) {
    // Relaxed order is enough because the flag stands alone: no other data is read on the strength
    // of it.
    return cancel.load(std::memory_order_relaxed) != 0;
}

// An open reader over the archive file, the file's descriptor beside it.
struct OpenModelZip {
    // Declared before the reader so that it is destroyed after it. libarchive reads through this
    // descriptor but does not close it.
    base::UniqueFd fd;
    runtime::ArchiveReader reader;
};

std::expected<OpenModelZip, ModelInstallError> open_model_zip(const fs::path& path) {
    OpenModelZip zip;
    auto opened = base::open_file(path, O_RDONLY);
    if (!opened) {
        return std::unexpected(ModelInstallError::io_failure(std::move(opened.error())));
    }
    zip.fd = std::move(*opened);
    zip.reader.reset(archive_read_new());
    if (!zip.reader) {
        return std::unexpected(ModelInstallError::io_failure(base::io_error_from_errno(ENOMEM)));
    }
    // Zip is the one format enabled. The seekable reader works from the directory at the end of
    // the file, so the descriptor must allow seeking.
    archive_read_support_format_zip_seekable(zip.reader.get());
    if (archive_read_open_fd(zip.reader.get(), zip.fd.get(), kModelArchiveReadBlock) != ARCHIVE_OK) {
        return std::unexpected(ModelInstallError::archive(runtime::archive_error(zip.reader.get())));
    }
    return zip;
}

// The next header, or nothing at the end; a reader failure is Archive. A
// warning (a name that does not decode, say) is no failure.
std::expected<archive_entry*, ModelInstallError> next_model_header(archive* a) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) {
        // A null entry inside a successful result means the end, so callers must test for the
        // error first and for null second.
        return nullptr;
    }
    // ARCHIVE_FAILED and ARCHIVE_FATAL lie below ARCHIVE_WARN; a warning itself still comes with a
    // usable entry.
    if (status < ARCHIVE_WARN) {
        return std::unexpected(ModelInstallError::archive(runtime::archive_error(a)));
    }
    return entry;
}

// A file entry with a name: a candidate for one of the model's files.
std::optional<std::string> model_file_entry_name(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK || type == AE_IFDIR || archive_entry_hardlink(entry) != nullptr) {
        return std::nullopt;
    }
    // libarchive gives null when the name cannot be expressed in the current locale, hence the
    // second try for UTF-8.
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        name = archive_entry_pathname_utf8(entry);
    }
    if (name == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(name);
    // A trailing separator marks a folder even where the entry's type does not say so.
    if (text.ends_with('/') || text.ends_with('\\')) {
        return std::nullopt;
    }
    // Copied because the name's memory belongs to the entry, which the next header read reuses.
    return std::string(text);
}

// Copies the reader's current entry into `out_path` (created or truncated,
// never through a link) and puts it in place as `final_path`.
std::expected<void, ModelInstallError>
copy_model_entry(archive* a, const fs::path& part_path, const fs::path& final_path, std::uint64_t& done,
                 std::uint64_t total, const std::atomic<std::uint8_t>& cancel,
                 const download::ProgressCallback& progress, const runtime::InstallFileOps& ops) {
    auto opened =
        base::open_file_beneath(part_path.parent_path(), part_path.filename(), O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) {
        return std::unexpected(ModelInstallError::io_failure(std::move(opened.error())));
    }
    base::UniqueFd out = std::move(*opened);
    if (model_cancel_raised(cancel)) {
        return std::unexpected(ModelInstallError::cancelled());
    }
    const std::string text = fmt::format("Extracting {}", final_path.filename().native());
    // Bytes are read into the buffer before they are written, so it is not zero-filled.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kModelCopyBufferSize);
    while (true) {
        // Returns the bytes unpacked, often fewer than asked for, 0 at the end of the entry and a
        // negative status on failure.
        const la_ssize_t n = archive_read_data(a, buffer.get(), kModelCopyBufferSize);
        if (n == 0) {
            break;
        }
        // A warning is a failure too: a checksum mismatch arrives that way.
        if (n < 0) {
            return std::unexpected(ModelInstallError::io_failure(runtime::archive_error(a)));
        }
        const auto count = static_cast<std::size_t>(n);
        if (auto written = base::write_all(out.get(), std::span(buffer.get(), count)); !written) {
            return std::unexpected(ModelInstallError::io_failure(std::move(written.error())));
        }
        done = base::saturating_add<std::uint64_t>(done, count);
        // total is at least 1, so this cannot divide by zero; done runs on across files, so the
        // bar does not restart with each one.
        progress(static_cast<float>(done) / static_cast<float>(total), text);
        if (model_cancel_raised(cancel)) {
            return std::unexpected(ModelInstallError::cancelled());
        }
    }
    // The order matters: data reaches the disk, the descriptor closes without error, and only then
    // does the file get its final name. An early return leaves just the part file behind.
    if (auto synced = base::sync_to_disk(out.get()); !synced) {
        return std::unexpected(ModelInstallError::io_failure(std::move(synced.error())));
    }
    if (auto closed = out.close(); !closed) {
        return std::unexpected(ModelInstallError::io_failure(std::move(closed.error())));
    }
    if (auto placed = replace_file(part_path, final_path, ops); !placed) {
        return std::unexpected(ModelInstallError::io_failure(std::move(placed.error())));
    }
    return {};
}

} // namespace

std::expected<ModelArchive, ModelInstallError> open_model_archive(const fs::path& path) {
    const runtime::Utf8NamesOnThisThread utf8_names;
    auto zip = open_model_zip(path);
    if (!zip) {
        return std::unexpected(std::move(zip.error()));
    }
    ModelArchive listed{path, {}};
    while (true) {
        auto entry = next_model_header(zip->reader.get());
        if (!entry) {
            return std::unexpected(std::move(entry.error()));
        }
        if (*entry == nullptr) {
            break;
        }
        auto name = model_file_entry_name(*entry);
        // Entries that cannot be chosen keep their place, unnamed, so that
        // indexes stay those of the archive.
        const auto size = archive_entry_size_is_set(*entry) ? archive_entry_size(*entry) : 0;
        // A size that is unset or negative becomes 0; cast directly, -1 would turn into the
        // largest 64-bit value and swamp the total.
        listed.entries.push_back(
            ModelArchiveEntry{name.value_or(""), static_cast<std::uint64_t>(size > 0 ? size : 0)});
    }
    return listed;
}

// Picks the entry whose last name part equals file_name, ignoring ASCII case. A path containing
// the model id beats one without it, then the shorter path wins, and on a tie the earlier entry
// stays. For "model.bin" and id "abc", "abc/model.bin" (13 bytes) beats "x/model.bin" (11 bytes)
// because of the id. Unnamed entries are passed over, and no match gives nothing.
std::optional<std::size_t> choose_model_entry(std::span<const ModelArchiveEntry> entries,
                                              std::string_view file_name, std::string_view model_id) {
    const std::string wanted = base::ascii_uppercase(file_name);
    const std::string id = base::ascii_uppercase(model_id);
    std::optional<std::size_t> chosen;
    bool chosen_has_id = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        if (name.empty() || base::ascii_uppercase(last_name_part(name)) != wanted) {
            continue;
        }
        // The id may stand anywhere in the path. An empty id is found in every name, which leaves
        // length to decide.
        const bool has_id = base::ascii_uppercase(name).find(id) != std::string::npos;
        const bool better = !chosen || (has_id && !chosen_has_id) ||
                            (has_id == chosen_has_id && name.size() < entries[*chosen].name.size());
        if (better) {
            chosen = i;
            chosen_has_id = has_id;
        }
    }
    return chosen;
}

std::expected<void, ModelInstallError>
extract_model_files(const ModelArchive& archive, std::string_view model_id, const fs::path& staged_dir,
                    const std::atomic<std::uint8_t>& cancel, const download::ProgressCallback& progress,
                    const runtime::InstallFileOps& ops) {
    // All files are chosen before the first is unpacked, so a missing one is reported while
    // staged_dir is still untouched.
    std::array<std::size_t, kModelArchiveFiles.size()> chosen{};
    std::uint64_t total = 0;
    for (std::size_t f = 0; f < kModelArchiveFiles.size(); ++f) {
        const auto index = choose_model_entry(archive.entries, kModelArchiveFiles[f], model_id);
        if (!index) {
            return std::unexpected(
                ModelInstallError::missing_archive_file(std::string(kModelArchiveFiles[f])));
        }
        chosen[f] = *index;
        total = base::saturating_add(total, archive.entries[*index].size);
    }
    // With no sizes recorded, 1 keeps the progress division defined.
    if (total == 0) {
        total = 1;
    }

    const runtime::Utf8NamesOnThisThread utf8_names;
    std::uint64_t done = 0;
    for (std::size_t f = 0; f < kModelArchiveFiles.size(); ++f) {
        if (model_cancel_raised(cancel)) {
            return std::unexpected(ModelInstallError::cancelled());
        }
        // The reader only moves forward, and the files may lie in any order: with the first at
        // entry 5 and the next at entry 2, a fresh reader is needed to get back.
        auto zip = open_model_zip(archive.path);
        if (!zip) {
            return std::unexpected(ModelInstallError::archive(zip.error().io));
        }
        // Reads chosen[f] + 1 headers: for entry 2 those of 0, 1 and 2, which leaves the reader on
        // the entry whose data is copied next.
        for (std::size_t i = 0; i <= chosen[f]; ++i) {
            auto entry = next_model_header(zip->reader.get());
            if (!entry) {
                return std::unexpected(std::move(entry.error()));
            }
            // The listing had this entry, so running out of headers means the file on disk is no
            // longer the one listed.
            if (*entry == nullptr) {
                return std::unexpected(
                    ModelInstallError::archive(base::io_error("the archive changed while it was read")));
            }
        }
        const std::string name(kModelArchiveFiles[f]);
        // The part file sits in the same directory as its final name. Files finished in earlier
        // rounds stay in staged_dir if this copy fails.
        auto copied = copy_model_entry(zip->reader.get(), staged_dir / fmt::format(".{}.part", name),
                                       staged_dir / name, done, total, cancel, progress, ops);
        if (!copied) {
            return copied;
        }
    }
    return {};
}

} // namespace editor::models
