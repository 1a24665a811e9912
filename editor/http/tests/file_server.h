// A real HTTP server on 127.0.0.1 (Python's http.server on a free port)
// serving a fresh folder, for the HTTP client and its users' tests.
#pragma once

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace editor::http::test {

class FileServer {
public:
    FileServer();
    const std::filesystem::path& root() const { return root_.path(); }
    // "http://127.0.0.1:PORT/" followed by `path`.
    std::string url(std::string_view path) const;
    // Writes a file to serve.
    void put(std::string_view path, std::string_view bytes) const;

private:
    test_support::TempDir root_{"velmora-http"};
    std::unique_ptr<test_support::Child> child_;
    int port_ = 0;
};

} // namespace editor::http::test
