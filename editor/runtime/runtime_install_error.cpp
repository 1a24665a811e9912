/*
 * Builds the error value of a failed install and turns it into text. Each factory sets the kind
 * together with the one payload field that kind uses, if it has one, and leaves the others at
 * their defaults; message() picks its text by the kind and reads that same field. A new kind
 * therefore needs a factory and a case that agree.
 */
#include "editor/runtime/runtime_install_error.h"

#include <fmt/format.h>

namespace editor::runtime {

RuntimeInstallError RuntimeInstallError::unknown_component(std::string requested_id) {
    return RuntimeInstallError{.kind = Kind::UnknownComponent, .id = std::move(requested_id)};
}

RuntimeInstallError RuntimeInstallError::download_failed(download::DownloadError error) {
    return RuntimeInstallError{.kind = Kind::Download, .download = std::move(error)};
}

RuntimeInstallError RuntimeInstallError::archive(base::IoError error) {
    return RuntimeInstallError{.kind = Kind::Archive, .io = std::move(error)};
}

RuntimeInstallError RuntimeInstallError::cancelled() {
    return RuntimeInstallError{.kind = Kind::Cancelled};
}

RuntimeInstallError RuntimeInstallError::no_immutable_build(std::string entry_id) {
    return RuntimeInstallError{.kind = Kind::NoImmutableBuild, .id = std::move(entry_id)};
}

std::string RuntimeInstallError::message() const {
    switch (kind) {
    case Kind::UnknownComponent:
        return fmt::format("unknown ONNX Runtime component `{}`", id);
    case Kind::Download:
        return fmt::format("download runtime: {}", download.message());
    case Kind::Archive:
        return fmt::format("runtime archive: {}", io.message);
    case Kind::Cancelled:
        return "download cancelled";
    case Kind::NoImmutableBuild:
        return fmt::format("ONNX Runtime component `{}` has no immutable beta archive hash", id);
    }
    // Reached only if kind holds a value outside the five enumerators.
    return {};
}

} // namespace editor::runtime
