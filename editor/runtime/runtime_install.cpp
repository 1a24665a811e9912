/*
 * Turns one catalogue entry into an installed runtime folder, or into a single error that tells
 * which step stopped it. The requested id is first resolved to an entry and the entry is checked,
 * so a request refused there changes nothing on disk. After that each step feeds the next:
 * archive, staging folder, libraries, record, swap. The target folder is not touched before the
 * swap. From the lookup on, paths and results use the entry's id, which may differ from the
 * requested one.
 */
#include "editor/runtime/runtime_install.h"

#include "base/atomic_file.h"
#include "base/confined_file.h"
#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "editor/runtime/runtime_archive.h"
#include "editor/runtime/runtime_catalog.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace editor::runtime {

namespace fs = std::filesystem;

namespace {

std::unexpected<RuntimeInstallError> runtime_install_failed(base::IoError error) {
    return std::unexpected(RuntimeInstallError::archive(std::move(error)));
}

// The catalogue entry to install: the first host entry of the id, else the
// host's CPU build for "onnxruntime".
const RuntimeMetadata* runtime_entry_to_install(std::string_view id) {
    // The returned pointer outlives this call because it points into the process-wide catalogue,
    // not into a copy.
    for (const RuntimeMetadata& entry : catalog().runtimes) {
        if (entry.id == id && entry.os == "linux" && entry.arch == "x86_64") {
            return &entry;
        }
    }
    // Reached with "onnxruntime" only when no host entry has that id, so the CPU build found here
    // carries another one. Null means there is nothing to install.
    return id == "onnxruntime" ? host_runtime() : nullptr;
}

} // namespace

std::expected<RuntimeInstallOutcome, RuntimeInstallError>
install_runtime(const RuntimeInstallRequest& request, const std::atomic<std::uint8_t>& cancel,
                const download::ProgressCallback& progress, const RuntimeInstallOptions& options) {
    const RuntimeMetadata* entry = runtime_entry_to_install(request.id);
    if (entry == nullptr) {
        return std::unexpected(RuntimeInstallError::unknown_component(request.id));
    }
    // The id names folders in R and what is removed there: nothing but one
    // plain name may do that.
    if (!is_plain_folder_name(entry->id)) {
        return runtime_install_failed(
            base::IoError{EINVAL, fmt::format("runtime id `{}` is not a plain folder name", entry->id)});
    }
    // Both values are dereferenced for the download below, which checks the archive against them.
    if (!entry->expected_size || !entry->sha256) {
        return std::unexpected(RuntimeInstallError::no_immutable_build(entry->id));
    }
    const fs::path& root = request.runtime_directory;
    if (auto made = base::make_folders(root); !made) {
        return runtime_install_failed(std::move(made.error()));
    }
    progress(0.0f, "");

    const fs::path archive = root / archive_file_name(entry->id);
    const download::DownloadSpec wanted{.label = "ONNX Runtime",
                                        .url = entry->url,
                                        .sha256 = *entry->sha256,
                                        .expected_size = *entry->expected_size};
    if (auto fetched = download::download_verified(archive, wanted, cancel, progress, options.download);
        !fetched) {
        if (fetched.error().kind == download::DownloadError::Kind::Cancelled) {
            return std::unexpected(RuntimeInstallError::cancelled());
        }
        return std::unexpected(RuntimeInstallError::download_failed(std::move(fetched.error())));
    }

    const fs::path staging = root / staging_folder_name(entry->id);
    const fs::path target = root / entry->id;
    if (path_exists(staging)) {
        if (auto removed = options.files.remove_all(staging); !removed) {
            return runtime_install_failed(std::move(removed.error()));
        }
    }
    // Made below the runtime folder without following a link on the way.
    const base::BeneathOptions making{.make_folders = true};
    if (auto made = base::open_folder_beneath(root, staging.lexically_relative(root), making); !made) {
        return runtime_install_failed(std::move(made.error()));
    }
    // Names the library where it will be after the swap, not in staging: the record is written
    // earlier but read from the target folder.
    const fs::path library = target / kRuntimeLibraryName;
    auto kind = ArchiveKind::parse(entry->archive);
    if (!kind) {
        return runtime_install_failed(std::move(kind.error()));
    }
    if (auto extracted = extract_libraries(archive, *kind, staging, kRuntimeLibraryName, cancel);
        !extracted) {
        // The cancel level decides here, not the error: once it is raised, any failed extraction
        // is reported as a cancel.
        if (cancel.load() != 0) {
            return std::unexpected(RuntimeInstallError::cancelled());
        }
        return runtime_install_failed(std::move(extracted.error()));
    }
    // Written into staging so that the swap brings the libraries and their record into place
    // together.
    if (auto written = atomic_write(staging / kRuntimeRecordName, format_metadata(*entry, library));
        !written) {
        return runtime_install_failed(std::move(written.error()));
    }
    if (auto swapped = replace_directory(staging, target, options.files); !swapped) {
        return runtime_install_failed(std::move(swapped.error()));
    }
    (void)base::remove_file(archive);
    progress(1.0f, "");
    return RuntimeInstallOutcome{.id = entry->id, .version = entry->version, .library = library};
}

} // namespace editor::runtime
