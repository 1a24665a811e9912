/*
 * Runs nginx through a Python helper script and gives tests its addresses, files and log. The
 * constructor hands the script two temporary directories, then waits for one line with the port
 * numbers, from which the addresses are later built. Files are written straight into the served
 * directory, so they can be added while the server runs.
 */
#include "editor/http/tests/nginx_server.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace editor::http::test {

TlsFiles make_test_certificate(const std::filesystem::path& dir) {
    TlsFiles files{dir / "test-ca.pem", dir / "test-ca.key"};
    // The key is left unencrypted (-nodes), so no passphrase is asked for. The address stands in
    // subjectAltName because that is where clients look for an IP address.
    const auto made =
        test_support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                           "/CN=velmora test", "-addext", "subjectAltName=IP:127.0.0.1", "-addext",
                           "basicConstraints=critical,CA:TRUE", "-keyout", files.key.string(), "-out",
                           files.certificate.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    return files;
}

NginxServer::NginxServer(const TlsFiles* tls) {
    // libcurl honours proxy variables; loopback never goes through one.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    test_support::require_tool("/usr/sbin/nginx");
    std::vector<std::string> argv{test_support::kPython3,
                                  VELMORA_SOURCE_DIR "/editor/http/tests/nginx_server.py",
                                  prefix_.path().string(), root_.path().string()};
    if (tls != nullptr) {
        argv.push_back(tls->certificate.string());
        argv.push_back(tls->key.string());
    }
    child_ = std::make_unique<test_support::Child>(argv);
    std::string line;
    char c = 0;
    // Blocks until a whole line has come or the child closes its output. In the second case no
    // ports are read, port_ stays 0 and the check below fails.
    while (::read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') {
        line += c;
    }
    std::istringstream ports(line);
    ports >> port_ >> tls_port_;
    EXPECT_GT(port_, 0) << "nginx did not start";
}

std::string NginxServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

std::string NginxServer::tls_url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(tls_port_) + "/" + std::string(path);
}

void NginxServer::put(std::string_view path, std::string_view bytes) const {
    // `path` must be relative: joining an absolute path would discard the root.
    const auto target = root_.path() / path;
    std::filesystem::create_directories(target.parent_path());
    test_support::write_file(target, bytes);
}

std::string NginxServer::access_log() const {
    return test_support::read_file(prefix_.path() / "access.log");
}

} // namespace editor::http::test
