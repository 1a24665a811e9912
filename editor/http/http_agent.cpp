#include "editor/http/http_agent.h"

#include "base/unicode.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string>

namespace editor::http {

namespace {

void init_curl_once() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct Body {
    std::string bytes;
    std::size_t max_body = 0;
    bool too_long = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    if (length > body->max_body - body->bytes.size()) {
        body->too_long = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    body->bytes.append(data, length);
    return length;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

} // namespace

HttpAgent::HttpAgent(std::chrono::nanoseconds stall_limit)
    : stall_seconds_(std::max<long>(
          1, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(stall_limit).count()))) {
    init_curl_once();
}

std::expected<std::string, HttpError> HttpAgent::get_bytes(std::string_view url, std::size_t max_body) const {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(HttpError{"could not create an HTTP handle"});
    }
    CURL* h = easy.get();
    const std::string address(url);
    const std::string agent(kUserAgent);
    char error_buffer[CURL_ERROR_SIZE] = {};
    Body body;
    body.max_body = max_body;
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, stall_seconds_);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(h);
    if (body.too_long) {
        return std::unexpected(
            HttpError{"response body is longer than " + std::to_string(max_body) + " bytes"});
    }
    if (code != CURLE_OK) {
        std::string message = curl_easy_strerror(code);
        if (error_buffer[0] != '\0') {
            message += ": ";
            message += error_buffer;
        }
        return std::unexpected(HttpError{std::move(message)});
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        return std::unexpected(HttpError{"status code " + std::to_string(status)});
    }
    return std::move(body.bytes);
}

std::expected<std::string, HttpError> HttpAgent::get_text(std::string_view url, std::size_t max_body) const {
    auto bytes = get_bytes(url, max_body);
    if (!bytes) {
        return bytes;
    }
    if (base::is_valid_utf8(*bytes)) {
        return bytes;
    }
    return base::utf8_lossy(*bytes);
}

} // namespace editor::http
