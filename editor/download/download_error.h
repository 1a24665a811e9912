// The failure of a verified download, one case each, with the text users see.
#pragma once

#include "base/io_error.h"

#include <cstdint>
#include <string>

namespace editor::download {

struct DownloadError {
    enum class Kind : std::uint8_t {
        Cancelled,
        InsufficientSpace,
        Request,
        SizeMismatch,
        Sha256Mismatch,
        Io
    };

    Kind kind = Kind::Io;
    std::string label{};             // InsufficientSpace, SizeMismatch, Sha256Mismatch
    std::string url{};               // Request
    std::string client_error{};      // Request: the HTTP client's error text
    std::uint64_t needed = 0;        // InsufficientSpace
    std::uint64_t available = 0;     // InsufficientSpace
    std::uint64_t actual_size = 0;   // SizeMismatch
    std::uint64_t expected_size = 0; // SizeMismatch
    std::string actual_sha256{};     // Sha256Mismatch: the file's digest, lower case
    std::string expected_sha256{};   // Sha256Mismatch: the catalogue's text, unchanged
    base::IoError io{};              // Io

    static DownloadError cancelled();
    static DownloadError insufficient_space(std::string label, std::uint64_t needed, std::uint64_t available);
    static DownloadError request(std::string url, std::string client_error);
    static DownloadError size_mismatch(std::string label, std::uint64_t actual, std::uint64_t expected);
    static DownloadError sha256_mismatch(std::string label, std::string actual, std::string expected);
    static DownloadError io_failure(base::IoError error);

    // "download cancelled", "request URL: status code 404", ...
    std::string message() const;
};

} // namespace editor::download
