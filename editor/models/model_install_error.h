// The failure of a voice-model install, one case each, with the text users
// see (the install job puts "Install cast: " before it).
#pragma once

#include "base/io_error.h"
#include "editor/download/download_error.h"

#include <cstdint>
#include <string>

namespace editor::models {

struct ModelInstallError {
    enum class Kind : std::uint8_t {
        UnknownModel,
        Download,
        MissingArchiveFile,
        Cancelled,
        Archive,
        Io,
        Metadata
    };

    Kind kind = Kind::Io;
    std::string text{};                 // UnknownModel: the id; MissingArchiveFile: the file; Metadata
    download::DownloadError download{}; // Download
    base::IoError io{};                 // Archive: the zip reader's error; Io

    static ModelInstallError unknown_model(std::string id);
    static ModelInstallError download_failed(download::DownloadError error);
    static ModelInstallError missing_archive_file(std::string file_name);
    static ModelInstallError cancelled();
    static ModelInstallError archive(base::IoError error);
    static ModelInstallError io_failure(base::IoError error);
    static ModelInstallError metadata(std::string text);

    // "unknown model `X`", "download: ...", "model archive is missing `v.bin`",
    // "download cancelled", "archive: ...", "I/O: ...", "metadata: ...".
    std::string message() const;
};

} // namespace editor::models
