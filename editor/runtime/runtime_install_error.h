// The failure of a runtime install, one case each, with the text users see
// (the install job puts "Install ONNX Runtime: " before it).
#pragma once

#include "base/io_error.h"
#include "editor/download/download_error.h"

#include <cstdint>
#include <string>

namespace editor::runtime {

struct RuntimeInstallError {
    enum class Kind : std::uint8_t { UnknownComponent, Download, Archive, Cancelled, NoImmutableBuild };

    Kind kind = Kind::Archive;
    std::string id{};                   // UnknownComponent: the requested id; NoImmutableBuild: the entry's
    download::DownloadError download{}; // Download
    base::IoError io{};                 // Archive

    static RuntimeInstallError unknown_component(std::string requested_id);
    static RuntimeInstallError download_failed(download::DownloadError error);
    static RuntimeInstallError archive(base::IoError error);
    static RuntimeInstallError cancelled();
    static RuntimeInstallError no_immutable_build(std::string entry_id);

    // "unknown ONNX Runtime component `X`", "download runtime: ...",
    // "runtime archive: ...", "download cancelled", "ONNX Runtime component
    // `X` has no immutable beta archive hash".
    std::string message() const;
};

} // namespace editor::runtime
