// The editor's blocking HTTP client on libcurl: http and https only, the
// editor's user agent, 30 s to connect and 30 s without a received byte (no
// limit on the whole transfer), an error status (400 and above) as a failed
// request, and bodies cut off as soon as they pass the caller's limit.
//
//   HttpAgent agent;
//   auto body = agent.get_bytes(url, kMaxBody);
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace editor::http {

inline constexpr std::string_view kUserAgent = "velmora/0.1.0-beta.3";
inline constexpr std::chrono::seconds kDefaultStallLimit{30};

struct HttpError {
    std::string message; // "status code 404", "Couldn't connect to server: ...", ...
};

class HttpAgent {
public:
    // `stall_limit` bounds connecting and every stretch without a received
    // byte; whole seconds, at least one.
    explicit HttpAgent(std::chrono::nanoseconds stall_limit = kDefaultStallLimit);

    // GET: the whole body, which must not exceed `max_body` bytes.
    std::expected<std::string, HttpError> get_bytes(std::string_view url, std::size_t max_body) const;
    // The same as UTF-8 text; invalid sequences become U+FFFD.
    std::expected<std::string, HttpError> get_text(std::string_view url, std::size_t max_body) const;

private:
    long stall_seconds_;
};

} // namespace editor::http
