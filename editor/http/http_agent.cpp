/*
 * Runs each GET as one blocking libcurl transfer on a handle of its own. libcurl calls back into a
 * Transfer on the caller's stack: body pieces go on to the receiver, headers and body refresh the
 * time of the last sign of life, and the progress callback compares that time with the stall
 * limit. A callback ends a transfer by its return value and leaves a flag saying why, which
 * get_streamed turns into the error once libcurl returns. The collecting calls are built on the
 * streaming one.
 */
#include "editor/http/http_agent.h"

#include "base/monotonic_clock.h"
#include "base/unicode.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string>

namespace editor::http {

namespace {

// main initialises libcurl before any thread starts; this covers programs
// without that main (tests, benchmarks). A second call only counts up.
void init_curl_once() {
    // A local static is initialised once, with other threads waiting for it, so agents may be
    // constructed from several threads at once.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one transfer share.
struct Transfer {
    CURL* easy = nullptr;
    // Borrowed from the caller of get_streamed, which blocks until the transfer is over.
    const BodyReceiver* receive = nullptr;
    std::chrono::milliseconds stall_limit{};
    base::MonotonicInstant last_received;
    // Filled in by on_body, so it stays 0 when a response has no body.
    long status = 0;
    bool body_started = false;
    bool stopped = false;
    bool stalled = false;
    bool error_status = false;
};

// Returning anything but the full length makes libcurl abort. The status is looked up once, at the
// first piece, so the body of an error response is never handed to the receiver.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->last_received = base::MonotonicClock::now();
    if (!t->body_started) {
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
        if (t->status >= 400) {
            t->error_status = true;
            return 0; // aborts the transfer with CURLE_WRITE_ERROR
        }
        t->body_started = true;
    }
    // body_started is already set here, so a receiver that refuses the very first piece still
    // counts as having been handed some of the body.
    if (!(*t->receive)(t->status, std::string_view(data, length))) {
        t->stopped = true;
        return 0;
    }
    return length;
}

// Headers count as received bytes too, so each response in a chain of redirects restarts the stall
// clock.
std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_received = base::MonotonicClock::now();
    return size * count;
}

// libcurl calls this often while data flows and about once a second while
// the connection is idle, which is what times a stall.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (base::MonotonicClock::now() - t->last_received > t->stall_limit) {
        t->stalled = true;
        return 1; // aborts the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

} // namespace

// Limits are rounded up to whole milliseconds, so 1 ns becomes 1 ms, not 0. The stall limit is
// kept at 1 ms or more because libcurl reads a connect timeout of 0 as its own long default. A
// request limit of zero stays zero and means none.
HttpAgent::HttpAgent(std::chrono::nanoseconds stall_limit, std::string ca_file,
                     std::chrono::nanoseconds request_limit)
    : stall_limit_(
          std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(stall_limit))),
      ca_file_(std::move(ca_file)),
      request_limit_(std::chrono::ceil<std::chrono::milliseconds>(request_limit)) {
    init_curl_once();
}

HttpAgent HttpAgent::for_documents(std::chrono::nanoseconds request_limit) {
    // Zero would switch the request limit off, so zero and negative values are raised to 1 ns,
    // which the constructor rounds up to 1 ms.
    return HttpAgent(kDefaultStallLimit, {}, std::max(request_limit, std::chrono::nanoseconds(1)));
}

std::expected<long, StreamError> HttpAgent::get_streamed(std::string_view url,
                                                         std::span<const std::string> headers,
                                                         const BodyReceiver& receive) const {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(StreamError{HttpError{"could not create an HTTP handle"}});
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
    for (const std::string& header : headers) {
        curl_slist* grown = curl_slist_append(header_list.get(), header.c_str());
        // On failure the old list is untouched and still owned by header_list, which frees it on
        // return.
        if (grown == nullptr) {
            return std::unexpected(StreamError{HttpError{"could not build the request headers"}});
        }
        (void)header_list.release();
        // Appending to a list that is not empty returns the same head, so ownership was released
        // first; resetting straight away would free the list just extended.
        header_list.reset(grown);
    }
    CURL* h = easy.get();
    // A string_view need not end in a null byte, which libcurl needs.
    const std::string address(url);
    const std::string agent(kUserAgent);
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.easy = h;
    t.receive = &receive;
    t.stall_limit = stall_limit_;
    // Starts the stall clock now, so that waiting for the first byte is measured from the start of
    // the request.
    t.last_received = base::MonotonicClock::now();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    if (!ca_file_.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stall_limit_.count()));
    if (request_limit_.count() > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request_limit_.count()));
    }
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBufferSize));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // The progress callback is off by default; without this line on_progress would not run and a
    // stall would go unnoticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(h);

    StreamError failure;
    failure.body_started = t.body_started;
    // The flags come before the libcurl code, which for an abort by a callback only says that
    // writing failed or that a callback stopped it.
    if (t.stopped) {
        failure.stopped = true;
        return std::unexpected(std::move(failure));
    }
    if (t.error_status) {
        failure.error.message = "status code " + std::to_string(t.status);
        return std::unexpected(std::move(failure));
    }
    if (t.stalled) {
        failure.error.message =
            "Timeout was reached: nothing received for " + std::to_string(stall_limit_.count()) + " ms";
        return std::unexpected(std::move(failure));
    }
    if (code != CURLE_OK) {
        failure.error.message = curl_easy_strerror(code);
        // The buffer starts out empty and is filled only when libcurl has details to add to its
        // general text.
        if (error_buffer[0] != '\0') {
            failure.error.message += ": ";
            failure.error.message += error_buffer;
        }
        return std::unexpected(std::move(failure));
    }
    // Asked again because on_body may not have run: a 404 with an empty body finishes with
    // CURLE_OK and is caught only here.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        failure.error.message = "status code " + std::to_string(status);
        return std::unexpected(std::move(failure));
    }
    return status;
}

std::expected<std::string, HttpError> HttpAgent::get_bytes(std::string_view url, std::size_t max_body) const {
    std::string bytes;
    bool too_long = false;
    auto got = get_streamed(url, {}, [&](long, std::string_view chunk) {
        // Compares with the room left, which cannot wrap since bytes never grows past max_body.
        // With a limit of 10 and 6 bytes held, a piece of 4 fits and one of 5 is refused.
        if (chunk.size() > max_body - bytes.size()) {
            too_long = true;
            return false;
        }
        bytes.append(chunk);
        return true;
    });
    // Must come before the check of got, which in this case holds only a stopped transfer with no
    // message.
    if (too_long) {
        return std::unexpected(
            HttpError{"response body is longer than " + std::to_string(max_body) + " bytes"});
    }
    if (!got) {
        return std::unexpected(std::move(got.error().error));
    }
    return bytes;
}

std::expected<std::string, HttpError> HttpAgent::get_text(std::string_view url, std::size_t max_body) const {
    auto bytes = get_bytes(url, max_body);
    if (!bytes) {
        return bytes;
    }
    if (base::is_valid_utf8(*bytes)) {
        return bytes;
    }
    // The limit applies to the bytes received; the text can be longer, as a stray byte such as
    // 0xff becomes the three bytes of U+FFFD.
    return base::utf8_lossy(*bytes);
}

} // namespace editor::http
