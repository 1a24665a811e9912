/*
 * Takes a catalogue entry from its checks through download, extraction and inspection to a
 * finished folder that replaces the installed one. install_model runs the steps in a fixed order:
 * nothing is made on disk until the entry has passed its checks, and the target folder is touched
 * only by the final swap. A failing step returns at once as a ModelInstallError, with plain file
 * errors wrapped by model_install_io. The install record is built by model_record_of from what
 * inspection found in the staged folder, not from what the catalogue promises.
 */
#include "editor/models/model_install.h"

#include "base/confined_file.h"
#include "base/file_operations.h"
#include "base/wall_clock.h"
#include "editor/models/extract_model_files.h"
#include "editor/models/install_files.h"
#include "editor/models/managed_model_metadata.h"
#include "editor/models/model_catalog.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <unistd.h>

#include <system_error>

namespace editor::models {

namespace fs = std::filesystem;

namespace {

// Gives the file steps of install_model a one-line failure of kind Io; errors that are already a
// ModelInstallError are passed on without it.
std::unexpected<ModelInstallError> model_install_io(base::IoError error) {
    return std::unexpected(ModelInstallError::io_failure(std::move(error)));
}

// Dereferences the entry's size and SHA-256 unchecked, so it may run only after install_model has
// refused entries that lack either.
ManagedModelMetadata model_record_of(const ModelMetadata& entry, const std::vector<ModelPart>& parts) {
    ManagedModelMetadata record{
        .id = entry.id,
        .version = entry.version,
        .source_url = entry.archive_url,
        .archive_size = *entry.expected_size,
        .archive_sha256 = *entry.sha256,
        .updated_unix = base::unix_time_now<std::chrono::seconds>(),
    };
    // The record lists the parts in the order given, under their record names: "t.bin" is noted as
    // "timing".
    for (const ModelPart part : parts) {
        record.installed_parts.emplace_back(model_part_record_name(part));
    }
    return record;
}

} // namespace

std::expected<ModelInstallOutcome, ModelInstallError>
install_model(const ModelInstallRequest& request, const std::atomic<std::uint8_t>& cancel,
              const download::ProgressCallback& progress, const ModelInstallOptions& options) {
    const ModelMetadata* entry = find_model(request.model_id);
    if (entry == nullptr) {
        return std::unexpected(ModelInstallError::unknown_model(request.model_id));
    }
    // The id names folders in M and what is removed there: nothing but one
    // plain name may do that.
    if (!runtime::is_plain_folder_name(entry->id)) {
        return std::unexpected(
            ModelInstallError::metadata(fmt::format("model id `{}` is not a plain folder name", entry->id)));
    }
    // Size and hash are both needed later, by the download's check and by the record, so an entry
    // without them is refused before a folder is made.
    if (!entry->expected_size) {
        return std::unexpected(ModelInstallError::metadata("model archive has no expected size"));
    }
    if (!entry->sha256) {
        return std::unexpected(ModelInstallError::metadata("model archive has no SHA-256"));
    }
    const fs::path& root = request.models_directory;
    if (auto made = base::make_folders(root); !made) {
        return model_install_io(std::move(made.error()));
    }
    progress(0.0f, "");

    // Removed here only after the swap, so a failed extraction or swap leaves the archive on disk.
    const fs::path archive = root / runtime::archive_file_name(entry->id);
    const download::DownloadSpec wanted{.label = entry->name,
                                        .url = entry->archive_url,
                                        .sha256 = *entry->sha256,
                                        .expected_size = *entry->expected_size};
    if (auto fetched = download::download_verified(archive, wanted, cancel, progress, options.download);
        !fetched) {
        // A cancel gets its own kind, so callers see the same Cancelled whether the download or
        // the extraction noticed it.
        if (fetched.error().kind == download::DownloadError::Kind::Cancelled) {
            return std::unexpected(ModelInstallError::cancelled());
        }
        return std::unexpected(ModelInstallError::download_failed(std::move(fetched.error())));
    }

    const fs::path staging = root / runtime::staging_folder_name(entry->id);
    if (runtime::path_exists(staging)) {
        // An earlier run that failed returns without clearing its staging folder; files left there
        // must not mix with the new ones.
        if (auto removed = options.files.remove_all(staging); !removed) {
            return model_install_io(std::move(removed.error()));
        }
    }
    const fs::path staged = staging / entry->id;
    // Made below the models folder without following a link on the way.
    const base::BeneathOptions making{.make_folders = true};
    // The relative path drops the root, leaving ".TONE.install/TONE" for the id TONE, and both
    // levels are made. Only the making counts; the opened folder is let go again.
    if (auto made = base::open_folder_beneath(root, staged.lexically_relative(root), making); !made) {
        return model_install_io(std::move(made.error()));
    }
    auto opened = open_model_archive(archive);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    if (auto extracted = extract_model_files(*opened, entry->id, staged, cancel, progress, options.files);
        !extracted) {
        // The cancel level outranks the extraction's own error: once it is set, whatever failed is
        // reported as Cancelled.
        if (cancel.load() != 0) {
            return std::unexpected(ModelInstallError::cancelled());
        }
        return std::unexpected(std::move(extracted.error()));
    }
    const InstalledModel found = inspect_model_path(staged);
    // A model whose "info.toml" names another version would be reported as
    // installed yet count as missing everywhere else: refuse it here, before
    // it replaces a working one.
    if (found.version != entry->version) {
        // An absent version also compares unequal to the catalogue's, hence the two texts. An
        // integer version, for instance, ends as: info.toml carries no version: it has no
        // "version" string.
        return std::unexpected(ModelInstallError::metadata(
            found.version ? fmt::format("info.toml version `{}` does not match the catalogue's `{}`",
                                        *found.version, entry->version)
                          : fmt::format("info.toml carries no version{}",
                                        found.info_problem ? ": " + *found.info_problem : "")));
    }
    // One list feeds both the record and the outcome, so the two name the same parts.
    const std::vector<ModelPart> parts(found.parts.begin(), found.parts.end());
    auto text = format_model_record(model_record_of(*entry, parts));
    if (!text) {
        return std::unexpected(ModelInstallError::metadata(std::move(text.error())));
    }
    // Written before the swap, so the record and the files it describes come into place together.
    if (auto written = runtime::atomic_write(staged / kModelRecordName, *text); !written) {
        return model_install_io(std::move(written.error()));
    }
    const fs::path target = root / entry->id;
    // The last step that can fail the install. The removals after it drop their results, since the
    // model is already in place by then.
    if (auto swapped = runtime::replace_directory(staged, target, options.files); !swapped) {
        return model_install_io(std::move(swapped.error()));
    }
    (void)base::remove_empty_folder(staging);
    (void)base::remove_file(archive);
    progress(1.0f, "");
    // The cast binding is only carried over from the request; nothing here acts on it.
    return ModelInstallOutcome{
        .model_id = entry->id,
        .name = entry->name,
        .path = target,
        .parts = parts,
        .assign_to_cast = request.assign_to_cast,
        .channel = request.channel,
    };
}

} // namespace editor::models
