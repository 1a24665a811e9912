// The editor's blocking HTTP client on libcurl: http and https only, TLS
// verified against the system's certificate store (or a bundle the caller
// names), the editor's user agent, at most 10 redirects, 30 s to connect and
// 30 s without a received byte, and an error status (400 and above) as a
// failed request.
//
// Archives may take as long as they need while bytes keep coming: a limit on
// the whole transfer would make large downloads impossible on slow links.
// Small documents (update manifests, catalogues) get a limit on the whole
// request as well, so that a server trickling a byte at a time cannot hold
// the caller for longer than that, and a cap on their body:
//
//   const HttpAgent agent = HttpAgent::for_documents();
//   auto body = agent.get_bytes(url, kMaxDocumentBody);
//
// Large bodies are streamed to a receiver instead of being collected:
//
//   const std::vector<std::string> headers{"Range: bytes=100-"};
//   agent.get_streamed(url, headers, [&](long status, std::string_view chunk) {
//       return write(chunk); // false stops the transfer
//   });
//
// The process calls curl_global_init once in main, before any thread starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace editor::http {

inline constexpr std::string_view kUserAgent = "velmora/0.1.0-beta.3";
inline constexpr std::chrono::seconds kDefaultStallLimit{30};
// Small documents: the whole request, from connecting to the last byte of
// the body, and the largest body taken.
inline constexpr std::chrono::seconds kDocumentRequestLimit{30};
inline constexpr std::size_t kMaxDocumentBody = 1024 * 1024;
inline constexpr long kMaxRedirects = 10;
// Largest piece of a body handed to a receiver at once.
inline constexpr std::size_t kReceiveBufferSize = 256 * 1024;

struct HttpError {
    std::string message; // "status code 404", "Couldn't connect to server: ...", ...
};

// Why a streamed GET ended without success.
struct StreamError {
    HttpError error;
    bool body_started = false; // the receiver had been handed the first bytes of the body
    bool stopped = false;      // the receiver asked to stop; `error` is then of no interest
};

// Takes the next piece of the body, with the response's status code (the
// last response's, after redirects); false stops the transfer.
using BodyReceiver = std::function<bool(long status, std::string_view chunk)>;

class HttpAgent {
public:
    // `stall_limit` bounds connecting and every stretch without a received
    // byte (at least a millisecond). `ca_file` names a bundle of trusted
    // certificates in place of the system's store; verification stays on.
    // `request_limit`, when not zero, bounds each whole request as well.
    explicit HttpAgent(std::chrono::nanoseconds stall_limit = kDefaultStallLimit, std::string ca_file = {},
                       std::chrono::nanoseconds request_limit = std::chrono::nanoseconds::zero());

    // The agent for small documents: kDocumentRequestLimit on each request.
    static HttpAgent for_documents(std::chrono::nanoseconds request_limit = kDocumentRequestLimit);

    // GET: the whole body, which must not exceed `max_body` bytes.
    std::expected<std::string, HttpError> get_bytes(std::string_view url, std::size_t max_body) const;
    // The same as UTF-8 text; invalid sequences become U+FFFD.
    std::expected<std::string, HttpError> get_text(std::string_view url, std::size_t max_body) const;

    // GET with extra request headers ("Name: value"), the body handed to
    // `receive` in order, in pieces of at most kReceiveBufferSize bytes. An
    // empty body reaches the receiver not at all. Returns the status code.
    std::expected<long, StreamError> get_streamed(std::string_view url, std::span<const std::string> headers,
                                                  const BodyReceiver& receive) const;

private:
    std::chrono::milliseconds stall_limit_;
    std::string ca_file_;
    std::chrono::milliseconds request_limit_; // zero: none
};

} // namespace editor::http
