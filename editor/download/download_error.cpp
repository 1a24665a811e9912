/*
 * Builds a DownloadError for one kind of failure and turns it into the text users see. Each
 * factory sets the kind and the fields that belong to it, and the others keep their defaults.
 * message() picks its format by kind and reads the same fields, so a new kind needs a factory, a
 * case and its fields kept in step.
 */
#include "editor/download/download_error.h"

#include <fmt/format.h>

namespace editor::download {

DownloadError DownloadError::cancelled() {
    return DownloadError{.kind = Kind::Cancelled};
}

DownloadError DownloadError::insufficient_space(std::string label, std::uint64_t needed,
                                                std::uint64_t available) {
    // Designated initialisers must follow the order in which the header declares the fields, so
    // reordering the struct affects these factories.
    return DownloadError{
        .kind = Kind::InsufficientSpace, .label = std::move(label), .needed = needed, .available = available};
}

DownloadError DownloadError::request(std::string url, std::string client_error) {
    return DownloadError{
        .kind = Kind::Request, .url = std::move(url), .client_error = std::move(client_error)};
}

DownloadError DownloadError::size_mismatch(std::string label, std::uint64_t actual, std::uint64_t expected) {
    return DownloadError{.kind = Kind::SizeMismatch,
                         .label = std::move(label),
                         .actual_size = actual,
                         .expected_size = expected};
}

DownloadError DownloadError::sha256_mismatch(std::string label, std::string actual, std::string expected) {
    return DownloadError{.kind = Kind::Sha256Mismatch,
                         .label = std::move(label),
                         .actual_sha256 = std::move(actual),
                         .expected_sha256 = std::move(expected)};
}

DownloadError DownloadError::io_failure(base::IoError error) {
    return DownloadError{.kind = Kind::Io, .io = std::move(error)};
}

std::string DownloadError::message() const {
    // Without a default label, compilers can warn when an enumerator has no case.
    switch (kind) {
    case Kind::Cancelled:
        return "download cancelled";
    case Kind::InsufficientSpace:
        return fmt::format("not enough disk space for {}: need {} bytes, available {} bytes", label, needed,
                           available);
    case Kind::Request:
        return fmt::format("request {}: {}", url, client_error);
    case Kind::SizeMismatch:
        return fmt::format("downloaded {} bytes for {}; expected {}", actual_size, label, expected_size);
    case Kind::Sha256Mismatch:
        return fmt::format("SHA-256 mismatch for {}: got {}, expected {}", label, actual_sha256,
                           expected_sha256);
    case Kind::Io:
        return fmt::format("download I/O: {}", io.message);
    }
    // Reached when kind holds a value outside the enumeration; the text is then empty.
    return {};
}

} // namespace editor::download
