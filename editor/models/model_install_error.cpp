/*
 * Builds the cases of an install failure and turns them into text. Each factory fills just the
 * field its kind uses, and message() reads that same field by kind, so a factory and its case in
 * the switch must be changed together.
 */
#include "editor/models/model_install_error.h"

#include <fmt/format.h>

namespace editor::models {

ModelInstallError ModelInstallError::unknown_model(std::string id) {
    return ModelInstallError{.kind = Kind::UnknownModel, .text = std::move(id)};
}

ModelInstallError ModelInstallError::download_failed(download::DownloadError error) {
    return ModelInstallError{.kind = Kind::Download, .download = std::move(error)};
}

ModelInstallError ModelInstallError::missing_archive_file(std::string file_name) {
    return ModelInstallError{.kind = Kind::MissingArchiveFile, .text = std::move(file_name)};
}

ModelInstallError ModelInstallError::cancelled() {
    return ModelInstallError{.kind = Kind::Cancelled};
}

// Fills the same field as io_failure; only the kind, and with it the prefix of the message, tells
// the two apart.
ModelInstallError ModelInstallError::archive(base::IoError error) {
    return ModelInstallError{.kind = Kind::Archive, .io = std::move(error)};
}

ModelInstallError ModelInstallError::io_failure(base::IoError error) {
    return ModelInstallError{.kind = Kind::Io, .io = std::move(error)};
}

ModelInstallError ModelInstallError::metadata(std::string text) {
    return ModelInstallError{.kind = Kind::Metadata, .text = std::move(text)};
}

std::string ModelInstallError::message() const {
    switch (kind) {
    case Kind::UnknownModel:
        return fmt::format("unknown model `{}`", text);
    case Kind::Download:
        return fmt::format("download: {}", download.message());
    case Kind::MissingArchiveFile:
        return fmt::format("model archive is missing `{}`", text);
    case Kind::Cancelled:
        // A fixed text, also used when the cancel was noticed during the extraction.
        return "download cancelled";
    case Kind::Archive:
        return fmt::format("archive: {}", io.message);
    case Kind::Io:
        return fmt::format("I/O: {}", io.message);
    case Kind::Metadata:
        return fmt::format("metadata: {}", text);
    }
    // Reached only if kind holds a value outside the enumerators. Without a default case,
    // compilers can warn about a kind that was forgotten above.
    return {};
}

} // namespace editor::models
