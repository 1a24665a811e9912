// nginx on 127.0.0.1 with a configuration of its own, for tests that need a
// real server's ranged answers (206) and, optionally, https with a test
// certificate. Requests are logged as "STATUS METHOD URI "RANGE"" lines.
// Files put under "slow/" are sent at 64 bytes a second.
#pragma once

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace editor::http::test {

struct TlsFiles {
    std::filesystem::path certificate; // PEM; also the trust anchor clients are given
    std::filesystem::path key;
};

// A self-signed certificate for 127.0.0.1 made by `openssl req`, usable as
// its own certificate authority.
TlsFiles make_test_certificate(const std::filesystem::path& dir);

class NginxServer {
public:
    // `tls`: also serve https with these files.
    explicit NginxServer(const TlsFiles* tls = nullptr);
    const std::filesystem::path& root() const { return root_.path(); }
    std::string url(std::string_view path) const;
    std::string tls_url(std::string_view path) const;
    void put(std::string_view path, std::string_view bytes) const;
    // The access log so far.
    std::string access_log() const;

private:
    test_support::TempDir prefix_{"velmora-nginx"};
    test_support::TempDir root_{"velmora-nginx-root"};
    std::unique_ptr<test_support::Child> child_;
    int port_ = 0;
    int tls_port_ = 0;
};

} // namespace editor::http::test
