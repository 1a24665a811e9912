/*
 * Starts a Python server as a child process and learns its port from the first line it prints.
 * Tests put files into one temporary folder and fetch them by URL; the server logs requests to a
 * second folder, read back on demand.
 */
#include "editor/http/tests/file_server.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <cstdlib>
#include <unistd.h>

namespace editor::http::test {

FileServer::FileServer() {
    // libcurl honours proxy variables; loopback never goes through one.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    child_ = std::make_unique<test_support::Child>(std::vector<std::string>{
        test_support::kPython3, VELMORA_SOURCE_DIR "/editor/http/tests/file_server.py", root_.path().string(),
        (log_dir_.path() / "requests.jsonl").string()});
    std::string line;
    char c = 0;
    // Blocks until the port line is complete. If the child exits first, the read ends and an empty
    // line gives port 0.
    while (::read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') {
        line += c;
    }
    port_ = line.empty() ? 0 : std::stoi(line);
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_GT(port_, 0) << "the file server did not start";
}

std::string FileServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

void FileServer::put(std::string_view path, std::string_view bytes) const {
    // The path must be relative: joining an absolute one would discard the root.
    const auto target = root_.path() / path;
    std::filesystem::create_directories(target.parent_path());
    test_support::write_file(target, bytes);
}

std::vector<RecordedRequest> FileServer::requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream log(log_dir_.path() / "requests.jsonl");
    std::string line;
    // Each line is one JSON record; a log that does not exist yet gives an empty list.
    while (std::getline(log, line)) {
        const auto record = nlohmann::json::parse(line);
        RecordedRequest request;
        request.path = record.at("path").get<std::string>();
        for (const auto& [name, value] : record.at("headers").items()) {
            request.headers[name] = value.get<std::string>();
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace editor::http::test
