// A real HTTP server on 127.0.0.1 (Python's http.server on a free port)
// serving a fresh folder, for the HTTP client and its users' tests. It sends
// whole files with 200 (ranges ignored), records every request, and has
// paths for redirects, stalls, early closes and gzip (see file_server.py).
#pragma once

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor::http::test {

struct RecordedRequest {
    std::string path;                           // "/file", "/stall/100/file", ...
    std::map<std::string, std::string> headers; // names as the client sent them
};

class FileServer {
public:
    FileServer();
    const std::filesystem::path& root() const { return root_.path(); }
    // "http://127.0.0.1:PORT/" followed by `path`.
    std::string url(std::string_view path) const;
    // Writes a file to serve.
    void put(std::string_view path, std::string_view bytes) const;
    // Every request so far, in arrival order.
    std::vector<RecordedRequest> requests() const;

private:
    test_support::TempDir root_{"velmora-http"};
    test_support::TempDir log_dir_{"velmora-http-log"};
    std::unique_ptr<test_support::Child> child_;
    int port_ = 0;
};

} // namespace editor::http::test
