// Verified downloads against real servers on 127.0.0.1: nginx for ranged
// answers (206), Python's http.server for whole answers (200) and for the
// misbehaving cases, curl and sha256sum as references.
#include "editor/download/verified_download.h"

#include "base/unicode.h"
#include "editor/http/tests/file_server.h"
#include "editor/http/tests/nginx_server.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace editor::download {
namespace {

namespace fs = std::filesystem;
using http::test::FileServer;
using http::test::NginxServer;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The standard fixes the output of mt19937 for a given seed, so a test gets the same bytes on
// every run. Different seeds keep the files of different tests apart.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// The digest as sha256sum computes it.
std::string sha256sum(const fs::path& file) {
    const auto got = test_support::run({"sha256sum", "--", file.string()});
    EXPECT_EQ(got.status, 0) << got.err;
    // sha256sum prints 64 hex digits and then the file name; the digits are all that is kept.
    return got.out.substr(0, 64);
}

// Records the progress reports in order. The callback holds a pointer to this object, so the
// object must stay in place while the callback is in use. Progress{}.callback() inside a call is
// fine, because the temporary lives until the whole expression ends.
struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    ProgressCallback callback() {
        return [this](float fraction, std::string_view text) {
            // The text is copied, since the view need not stay valid after the callback returns.
            calls.emplace_back(fraction, std::string(text));
        };
    }
};

// A download of `bytes` published as `name` on a server's root.
struct Published {
    DownloadSpec wanted;
    std::string bytes;
};

Published publish(const fs::path& root, const std::string& url, const std::string& name, std::string bytes) {
    write_file(root / name, bytes);
    // Braced initialisers are evaluated from left to right, so bytes.size() is read before bytes
    // is moved away. Swapping the two members of Published would break that.
    return Published{DownloadSpec{.label = "ONNX Runtime",
                                  .url = url,
                                  .sha256 = sha256sum(root / name),
                                  .expected_size = bytes.size()},
                     std::move(bytes)};
}

// Lists the Range header of the requests in the order they are recorded, with an empty string for
// a request that had none. A list of one therefore also shows that a single request was made.
std::vector<std::string> ranges_asked(const FileServer& server) {
    std::vector<std::string> ranges;
    for (const auto& request : server.requests()) {
        const auto range = request.headers.find("Range");
        ranges.push_back(range == request.headers.end() ? "" : range->second);
    }
    return ranges;
}

TEST(VerifiedDownload, FreshDownloadSendsIdentityWithoutRangeAndReportsEveryChunk) {
    FileServer server;
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(3'000'000, 1));
    TempDir dir;
    // The folders deep and er do not exist yet; the download has to create them.
    const fs::path destination = dir / "deep/er/.onnxruntime.archive";
    std::atomic<std::uint8_t> cancel{0};
    Progress progress;

    auto done = download_verified(destination, file.wanted, cancel, progress.callback());
    ASSERT_TRUE(done) << done.error().message();

    EXPECT_EQ(read_file(destination), file.bytes);
    // The partial file becomes the destination, so nothing is left under its own name.
    EXPECT_FALSE(fs::exists(partial_path(destination)));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.count("Range"), 0u);
    EXPECT_EQ(requests[0].headers.at("Accept-Encoding"), "identity");
    EXPECT_EQ(requests[0].headers.at("User-Agent"), "velmora/0.1.0-beta.3");

    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls.back(), std::make_pair(0.95f, std::string("Verified ONNX Runtime")));
    float previous = 0.0f;
    // The last call is the verification report, so the loop stops before it. The download reports
    // must rise strictly, starting above 0.
    for (std::size_t i = 0; i + 1 < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].second, "Downloading ONNX Runtime");
        EXPECT_GT(progress.calls[i].first, previous);
        previous = progress.calls[i].first;
    }
    // Downloading fills the range up to 0.9: 3,000,000 ÷ 3,000,000 × 0.9. Verification then
    // reports 0.95.
    EXPECT_EQ(previous, 0.9f);
}

TEST(VerifiedDownload, ResumeAppendsAfterA206AndMatchesCurl) {
    NginxServer server;
    const std::string bytes = random_bytes(5'000, 2);
    server.put("rt.tgz", bytes);
    const fs::path served = server.root() / "rt.tgz";
    const DownloadSpec wanted{"ONNX Runtime", server.url("rt.tgz"), sha256sum(served), bytes.size()};
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    // The partial file is a true prefix, 1,000 of 5,000 bytes, so a correct resume asks for the
    // rest from offset 1,000.
    write_file(partial_path(destination), bytes.substr(0, 1000));
    std::atomic<std::uint8_t> cancel{0};
    Progress progress;

    auto done = download_verified(destination, wanted, cancel, progress.callback());
    ASSERT_TRUE(done) << done.error().message();

    EXPECT_EQ(server.access_log(), "206 GET /rt.tgz \"bytes=1000-\"\n");
    // Counted from 1,000: the last chunk reports 5,000 ÷ 5,000 × 0.9.
    ASSERT_GE(progress.calls.size(), 2u);
    // The first chunk must already report more than 1,000 ÷ 5,000 × 0.9 = 0.18, the share that was
    // on disk before the request.
    EXPECT_GT(progress.calls[0].first, 1000.0f / 5000.0f * 0.9f);
    EXPECT_EQ(progress.calls[progress.calls.size() - 2].first, 0.9f);
    const auto whole = test_support::run(
        {"curl", "-sS", "--noproxy", "*", "-o", (dir / "curl.out").string(), server.url("rt.tgz")});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(read_file(destination), read_file(dir / "curl.out"));
}

TEST(VerifiedDownload, A200AnswerToARangeRequestStartsOver) {
    FileServer server; // http.server ignores ranges
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(5'000, 4));
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    write_file(partial_path(destination), std::string(1000, 'z')); // not even a prefix
    std::atomic<std::uint8_t> cancel{0};
    Progress progress;

    auto done = download_verified(destination, file.wanted, cancel, progress.callback());
    ASSERT_TRUE(done) << done.error().message();

    EXPECT_EQ(ranges_asked(server), std::vector<std::string>{"bytes=1000-"});
    EXPECT_EQ(read_file(destination), file.bytes);
    ASSERT_GE(progress.calls.size(), 2u);
    // Had the 1,000 old bytes been counted, the last chunk would report 6,000 ÷ 5,000 × 0.9 =
    // 1.08.
    EXPECT_EQ(progress.calls[progress.calls.size() - 2].first, 0.9f); // counted from 0, not from 1,000
}

TEST(VerifiedDownload, ACompletePartialFileIsOnlyVerified) {
    FileServer server;
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(4'096, 5));
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    std::atomic<std::uint8_t> cancel{0};

    write_file(partial_path(destination), file.bytes);
    Progress progress;
    ASSERT_TRUE(download_verified(destination, file.wanted, cancel, progress.callback()));
    // No download report appears, because nothing is fetched when the partial file already has the
    // expected size.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<float, std::string>>{{0.95f, "Verified ONNX Runtime"}}));
    EXPECT_EQ(read_file(destination), file.bytes);

    // The same length with other bytes fails the digest and is deleted.
    std::string damaged = file.bytes;
    // Flipping one bit keeps the length at 4,096, so the size check passes and the digest has to
    // catch the damage.
    damaged[100] ^= 1;
    write_file(partial_path(destination), damaged);
    auto failed = download_verified(destination, file.wanted, cancel, Progress{}.callback());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DownloadError::Kind::Sha256Mismatch);
    EXPECT_FALSE(fs::exists(partial_path(destination)));
    EXPECT_EQ(read_file(destination), file.bytes); // the earlier download is untouched
    // Neither call sent a request: a full-length partial file goes straight to verification, even
    // when it turns out to be damaged.
    EXPECT_TRUE(server.requests().empty());
}

TEST(VerifiedDownload, APartialFileLongerThanExpectedIsFetchedAgainFromTheStart) {
    FileServer server;
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(5'000, 6));
    TempDir dir;
    // One byte more than expected: no range request could complete this file. Its bytes come from
    // another seed, so any that were kept would spoil the result.
    write_file(partial_path(dir / "rt.tgz"), random_bytes(5'001, 7));
    std::atomic<std::uint8_t> cancel{0};

    auto done = download_verified(dir / "rt.tgz", file.wanted, cancel, Progress{}.callback());
    ASSERT_TRUE(done) << done.error().message();
    // The single empty entry means one request without a Range header.
    EXPECT_EQ(ranges_asked(server), std::vector<std::string>{""});
    EXPECT_EQ(read_file(dir / "rt.tgz"), file.bytes);
}

TEST(VerifiedDownload, FreeSpaceIsTheRestPlusTheMarginSaturating) {
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    write_file(partial_path(destination), std::string(1000, 'p'));
    std::atomic<std::uint8_t> cancel{0};
    std::vector<fs::path> asked;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t expected_size;
        std::uint64_t available;
        std::uint64_t needed;
    } cases[] = {
        {5'000, kFreeSpaceMargin + 3'999, kFreeSpaceMargin + 4'000},
        {1'000, kFreeSpaceMargin - 1, kFreeSpaceMargin}, // complete partial: the margin alone
        {max - 10, max - 1, max},                        // saturates instead of wrapping
    };
    // In the first row 5,000 − 1,000 bytes are still to come, so the margin plus 4,000 is needed,
    // and the fake reports one byte less. The last row's rest plus the margin would pass the
    // largest 64-bit value, so the need stays at that value.
    for (const auto& c : cases) {
        DownloadSettings settings;
        settings.free_space = [&](const fs::path& where) -> std::expected<std::uint64_t, base::IoError> {
            asked.push_back(where);
            return c.available;
        };
        // The error must be about space and not about the connection to port 1, which shows that
        // the space is checked before any request.
        const DownloadSpec wanted{"ONNX Runtime", "http://127.0.0.1:1/never", "", c.expected_size};
        auto got = download_verified(destination, wanted, cancel, Progress{}.callback(), settings);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "not enough disk space for ONNX Runtime: need " +
                                             std::to_string(c.needed) + " bytes, available " +
                                             std::to_string(c.available) + " bytes");
        // Lack of space keeps the partial file, so a later call can resume from it.
        EXPECT_EQ(read_file(partial_path(destination)), std::string(1000, 'p'));
    }
    // Asked once per call, and for the folder that holds the destination.
    EXPECT_EQ(asked, std::vector<fs::path>(3, dir.path()));

    DownloadSettings failing;
    failing.free_space = [](const fs::path&) -> std::expected<std::uint64_t, base::IoError> {
        return std::unexpected(base::io_error_from_errno(EIO));
    };
    // The expected size equals the 1,000 bytes already there, so the space is asked for even when
    // nothing is left to fetch. An error from that question ends the download as an I/O failure.
    auto failed = download_verified(destination, DownloadSpec{"x", "", "", 1000}, cancel,
                                    Progress{}.callback(), failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "download I/O: Input/output error (os error 5)");
}

TEST(VerifiedDownload, AvailableSpaceAgreesWithDf) {
    TempDir dir;
    const auto ours = available_space(dir.path());
    ASSERT_TRUE(ours);
    const auto df = test_support::run({"df", "-B1", "--output=avail", dir.path().string()});
    ASSERT_EQ(df.status, 0) << df.err;
    // df prints a heading line first; stoull skips the blanks before the figure on the second
    // line.
    const std::uint64_t theirs = std::stoull(df.out.substr(df.out.find('\n') + 1));
    // Other writers on the machine move the figure a little between the two reads.
    EXPECT_LT(*ours > theirs ? *ours - theirs : theirs - *ours, 64u * 1024 * 1024);
    // A folder that does not exist gives an error instead of a size.
    EXPECT_FALSE(available_space(dir / "missing"));
}

TEST(VerifiedDownload, RequestFailuresKeepThePartialFile) {
    FileServer server;
    server.put("target", "the end");
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    std::atomic<std::uint8_t> cancel{0};
    const struct {
        std::string url;
        std::string error_start;
    } cases[] = {
        {server.url("missing"), "status code 404"},
        {server.url("redirect/11/target"),
         "Number of redirects hit maximum amount: Maximum (10) redirects followed"},
        {"http://127.0.0.1:1/x", "Couldn't connect to server"},
        {"ftp://127.0.0.1/x", "Unsupported protocol"},
    };
    for (const auto& c : cases) {
        // Written again for each case, so the check at the end of the loop speaks for that case
        // alone.
        write_file(partial_path(destination), "0123456789");
        // The empty digest does no harm here, as these requests fail before anything is verified.
        auto got = download_verified(destination, DownloadSpec{"ONNX Runtime", c.url, "", 100}, cancel,
                                     Progress{}.callback());
        ASSERT_FALSE(got) << c.url;
        EXPECT_EQ(got.error().kind, DownloadError::Kind::Request);
        // Only the start is compared, because the HTTP client may add details of its own after it.
        EXPECT_TRUE(got.error().message().starts_with("request " + c.url + ": " + c.error_start))
            << got.error().message();
        EXPECT_EQ(read_file(partial_path(destination)), "0123456789");
    }
    // Ten redirects are still followed. Together with the failure at eleven above, this fixes both
    // sides of the limit.
    const auto ten = download_verified(
        dir / "ok",
        DownloadSpec{"x", server.url("redirect/10/target"), sha256sum(server.root() / "target"), 7}, cancel,
        Progress{}.callback());
    EXPECT_TRUE(ten) << ten.error().message();
    EXPECT_EQ(read_file(dir / "ok"), "the end");
}

TEST(VerifiedDownload, VerificationFailuresDeleteThePartialFile) {
    FileServer server;
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(5'000, 8));
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    std::atomic<std::uint8_t> cancel{0};
    // An expected digest in upper case must be accepted, while the one with a trailing space
    // fails: letter case is ignored but the length is not.
    const std::string upper = base::ascii_uppercase(file.wanted.sha256);
    const struct {
        std::uint64_t size;
        std::string sha256;
        std::string message; // empty: success
    } cases[] = {
        {4'999, file.wanted.sha256, "downloaded 5000 bytes for ONNX Runtime; expected 4999"},
        {5'001, file.wanted.sha256, "downloaded 5000 bytes for ONNX Runtime; expected 5001"},
        {5'000, file.wanted.sha256 + " ",
         "SHA-256 mismatch for ONNX Runtime: got " + file.wanted.sha256 + ", expected " + file.wanted.sha256 +
             " "},
        {5'000, upper, ""},
    };
    // The row that succeeds has to stay last. It creates the destination, and the failing rows
    // check that none exists.
    for (const auto& c : cases) {
        DownloadSpec wanted = file.wanted;
        wanted.expected_size = c.size;
        wanted.sha256 = c.sha256;
        Progress progress;
        auto got = download_verified(destination, wanted, cancel, progress.callback());
        // The fraction is not clamped: a body longer than expected reports more than 0.9.
        float last_download = 0.0f;
        for (const auto& [fraction, text] : progress.calls) {
            if (text == "Downloading ONNX Runtime") {
                last_download = fraction;
            }
        }
        // For an expected 4,999 bytes this is 5,000 ÷ 4,999 × 0.9, slightly above 0.9; for 5,001
        // it is slightly below. The floats are compared exactly, so the expression has to keep the
        // same order of operations as the download code.
        EXPECT_EQ(last_download, 5000.0f / static_cast<float>(c.size) * 0.9f);
        if (c.message.empty()) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(read_file(destination), file.bytes);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), c.message);
            EXPECT_FALSE(fs::exists(destination));
        }
        EXPECT_FALSE(fs::exists(partial_path(destination)));
    }
}

TEST(VerifiedDownload, CancellingDeletesThePartialFileAndTheNextAttemptStartsOver) {
    NginxServer server;
    const std::string bytes = random_bytes(4'000'000, 9);
    server.put("big", bytes);
    const DownloadSpec wanted{"Tone", server.url("big"), sha256sum(server.root() / "big"), bytes.size()};
    TempDir dir;
    const fs::path destination = dir / "big";
    std::atomic<std::uint8_t> cancel{0};

    int chunks = 0;
    // The flag goes up during the second report. A count that stays at 2 shows that no further
    // chunk was reported after it.
    auto cancelled = download_verified(destination, wanted, cancel, [&](float, std::string_view) {
        if (++chunks == 2) {
            cancel = 1;
        }
    });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "download cancelled");
    EXPECT_EQ(chunks, 2);
    EXPECT_FALSE(fs::exists(partial_path(destination)));

    // Raised before the call: the partial file of an earlier attempt goes too.
    write_file(partial_path(destination), "left over");
    // The flag is still 1 from the first download, as the download does not reset it. The caller
    // has to clear it before trying again, as happens below.
    auto early = download_verified(destination, wanted, cancel, Progress{}.callback());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, DownloadError::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(partial_path(destination)));

    cancel = 0;
    ASSERT_TRUE(download_verified(destination, wanted, cancel, Progress{}.callback()));
    EXPECT_EQ(read_file(destination), bytes);
    const std::string log = server.access_log();
    EXPECT_EQ(log.find("bytes="), std::string::npos) << log; // never a range request
}

// Once the body has begun, a stall counts as an I/O failure and the bytes received stay in the
// partial file. The second call then asks for the rest from offset 3,000 and verifies the whole
// file.
TEST(VerifiedDownload, AStallDuringTheBodyKeepsItsBytesAndTheNextCallResumes) {
    FileServer server;
    const auto file =
        publish(server.root(), server.url("stall/3000/rt.tgz"), "rt.tgz", random_bytes(10'000, 10));
    TempDir dir;
    const fs::path destination = dir / "rt.tgz";
    std::atomic<std::uint8_t> cancel{0};
    DownloadSettings settings;
    // One second keeps the test short, and it appears as 1000 ms in the error text.
    settings.stall_limit = std::chrono::seconds(1);

    auto stalled = download_verified(destination, file.wanted, cancel, Progress{}.callback(), settings);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, DownloadError::Kind::Io);
    EXPECT_EQ(stalled.error().message(), "download I/O: Timeout was reached: nothing received for 1000 ms");
    EXPECT_EQ(read_file(partial_path(destination)), file.bytes.substr(0, 3000));

    auto resumed = download_verified(destination, file.wanted, cancel, Progress{}.callback(), settings);
    ASSERT_TRUE(resumed) << resumed.error().message();
    EXPECT_EQ(read_file(destination), file.bytes);
    EXPECT_EQ(ranges_asked(server), (std::vector<std::string>{"", "bytes=3000-"}));
}

TEST(VerifiedDownload, AServerThatNeverAnswersIsAFailedRequest) {
    // A socket that listens but never accepts: the connection is made, no
    // byte ever comes back.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // getsockname reads this as the size of the buffer, so it must be set before the call.
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    TempDir dir;
    std::atomic<std::uint8_t> cancel{0};
    DownloadSettings settings;
    settings.stall_limit = std::chrono::seconds(1);
    auto got =
        download_verified(dir / "x", DownloadSpec{"x", url, "", 10}, cancel, Progress{}.callback(), settings);
    ::close(listener);
    // The socket is closed before the first check on the result, so a failing ASSERT does not
    // leave it open.
    ASSERT_FALSE(got);
    // The same time limit as in a stalled body, but with no answer at all the failure belongs to
    // the request and not to I/O.
    EXPECT_EQ(got.error().message(),
              "request " + url + ": Timeout was reached: nothing received for 1000 ms");
    // No body arrived, so no partial file was made.
    EXPECT_FALSE(fs::exists(partial_path(dir / "x")));
}

TEST(VerifiedDownload, AnEarlyCloseKeepsWhatArrived) {
    FileServer server;
    TempDir dir;
    std::atomic<std::uint8_t> cancel{0};
    // The expected size of 1,000 is not reached: ten bytes come before the connection closes. They
    // are kept, and with an empty digest nothing here depends on verification.
    auto got = download_verified(dir / "x", DownloadSpec{"x", server.url("drop/1000"), "", 1000}, cancel,
                                 Progress{}.callback());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, DownloadError::Kind::Io);
    EXPECT_TRUE(got.error().message().starts_with("download I/O: Transferred a partial file"))
        << got.error().message();
    EXPECT_EQ(read_file(partial_path(dir / "x")), std::string(10, 'x'));
}

TEST(VerifiedDownload, TheRawBytesComeEvenFromAServerThatWouldCompress) {
    FileServer server;
    const std::string text(200'000, 'a'); // compresses well
    const auto file = publish(server.root(), server.url("gzip/t.txt"), "t.txt", text);
    TempDir dir;
    std::atomic<std::uint8_t> cancel{0};

    auto done = download_verified(dir / "t.txt", file.wanted, cancel, Progress{}.callback());
    // Success already means that size and digest match the plain text; a compressed body would
    // have failed both.
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(read_file(dir / "t.txt"), text);

    // The server does compress for a client that asks.
    const auto asked = test_support::run({"curl", "-sS", "--noproxy", "*", "-H", "Accept-Encoding: gzip",
                                          "-o", (dir / "gz").string(), server.url("gzip/t.txt")});
    ASSERT_EQ(asked.status, 0) << asked.err;
    // Less than 20,000 bytes for a text of 200,000, so the reply to curl really was compressed.
    EXPECT_LT(fs::file_size(dir / "gz"), text.size() / 10);
}

TEST(VerifiedDownload, AnEmptyBodyStillTruncatesThePartialFile) {
    FileServer server;
    server.put("empty", "");
    TempDir dir;
    std::atomic<std::uint8_t> cancel{0};
    write_file(partial_path(dir / "x"), "12345");
    // The five old bytes lead to a range request, which this server answers with the whole, empty
    // file. No chunk comes that could trigger the truncation, so it must follow from the 200
    // itself.
    auto got = download_verified(dir / "x", DownloadSpec{"x", server.url("empty"), std::string(64, '0'), 10},
                                 cancel, Progress{}.callback());
    ASSERT_FALSE(got);
    // Verified at 0 bytes, not at the 5 that were there before the 200.
    EXPECT_EQ(got.error().message(), "downloaded 0 bytes for x; expected 10");
    EXPECT_EQ(ranges_asked(server), std::vector<std::string>{"bytes=5-"});
}

TEST(VerifiedDownload, TlsIsVerifiedAgainstTheSystemStoreOrTheGivenAuthority) {
    TempDir certificates;
    // The certificate is made for this test, so the system store does not know it.
    const auto tls = http::test::make_test_certificate(certificates.path());
    NginxServer server(&tls);
    const std::string bytes = random_bytes(70'000, 11);
    server.put("rt.tgz", bytes);
    const DownloadSpec wanted{"ONNX Runtime", server.tls_url("rt.tgz"), sha256sum(server.root() / "rt.tgz"),
                              bytes.size()};
    TempDir dir;
    std::atomic<std::uint8_t> cancel{0};

    auto refused = download_verified(dir / "rt.tgz", wanted, cancel, Progress{}.callback());
    ASSERT_FALSE(refused);
    // The TLS handshake fails before any reply, which makes this a failed request.
    EXPECT_EQ(refused.error().kind, DownloadError::Kind::Request);
    EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();

    DownloadSettings trusting;
    // Naming the certificate as the authority is the one change between the two calls, so it alone
    // accounts for the success.
    trusting.ca_file = tls.certificate.string();
    auto done = download_verified(dir / "rt.tgz", wanted, cancel, Progress{}.callback(), trusting);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(read_file(dir / "rt.tgz"), bytes);
}

TEST(VerifiedDownload, TheDestinationChangesOnlyAfterSuccess) {
    FileServer server;
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(5'000, 12));
    TempDir dir;
    std::atomic<std::uint8_t> cancel{0};
    const fs::path destination = dir / "rt.tgz";
    write_file(destination, "the previous archive");

    DownloadSpec wrong = file.wanted;
    wrong.sha256 = std::string(64, '0');
    ASSERT_FALSE(download_verified(destination, wrong, cancel, Progress{}.callback()));
    // The new bytes were written beside the destination and failed their digest there, so the old
    // archive stayed whole.
    EXPECT_EQ(read_file(destination), "the previous archive");

    ASSERT_TRUE(download_verified(destination, file.wanted, cancel, Progress{}.callback()));
    EXPECT_EQ(read_file(destination), file.bytes);

    // A folder in the way makes the final rename fail; the verified file stays.
    const fs::path blocked = dir / "blocked";
    // A file cannot be renamed over a folder, whatever else has succeeded before.
    fs::create_directories(blocked / "inside");
    auto failed = download_verified(blocked, file.wanted, cancel, Progress{}.callback());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DownloadError::Kind::Io);
    // The bytes have passed verification by then, so keeping them spares the next call another
    // transfer.
    EXPECT_EQ(read_file(partial_path(blocked)), file.bytes);
}

TEST(VerifiedDownload, PartialPaths) {
    const struct {
        fs::path destination;
        fs::path partial;
    } names[] = {
        {"dir/a.tgz", "dir/a.tgz.part"}, {"a", "a.part"}, {"/x/.rt.archive", "/x/.rt.archive.part"},
        {"dir/", "dir/.part"},           {"", ".part"},
    };
    // The suffix is added to the end of the whole path and replaces no extension. A path ending in
    // a slash gets a file named .part inside that folder, and an empty path becomes .part.
    for (const auto& n : names) {
        EXPECT_EQ(partial_path(n.destination), n.partial) << n.destination;
    }
}

// Attacks on a download: links planted at the partial file's name and a
// server that sends far more than the expected size. Each fails with its
// error, never has more than one receive buffer past the expected size on
// disk, and changes nothing outside the download folder.
TEST(VerifiedDownload, PlantedLinksAndOverlongBodiesAreStopped) {
    FileServer server;
    const auto file = publish(server.root(), server.url("rt.tgz"), "rt.tgz", random_bytes(5'000, 14));
    // The flood server offers 67,108,864 bytes, about 67 times this size, so a download that read
    // to the end would be plain to see on disk.
    constexpr std::uint64_t kFloodExpected = 1'000'000;
    const struct {
        const char* name;
        std::string url;
        std::uint64_t expected_size;
        const char* link_to; // planted at the partial file's name, in the outside folder; nullptr: none
        DownloadError::Kind kind;
        std::string message_prefix;
    } attacks[] = {
        {"link to a file outside", file.wanted.url, file.wanted.expected_size, "victim",
         DownloadError::Kind::Io, "download I/O: Too many levels of symbolic links (os error 40)"},
        {"dangling link", file.wanted.url, file.wanted.expected_size, "new-file", DownloadError::Kind::Io,
         "download I/O: Too many levels of symbolic links (os error 40)"},
        {"64 MiB for an expected 1,000,000 bytes", server.url("flood/67108864"), kFloodExpected, nullptr,
         DownloadError::Kind::SizeMismatch, "downloaded "},
    };
    // Both folders are new for each case, so a link or file from one case cannot affect the next.
    for (const auto& attack : attacks) {
        TempDir dir;
        TempDir outside;
        write_file(outside / "victim", "outside");
        const fs::path destination = dir / "rt.tgz";
        if (attack.link_to != nullptr) {
            // The dangling link points to a name that does not exist in the outside folder.
            // Writing through it would create new-file there.
            fs::create_symlink(outside / attack.link_to, partial_path(destination));
        }
        // Taken after the link is planted and before the download, for the comparison below.
        const auto outside_before = test_support::tree_listing(outside.path());
        std::atomic<std::uint8_t> cancel{0};
        std::uint64_t peak_on_disk = 0;
        DownloadSpec wanted = file.wanted;
        wanted.url = attack.url;
        wanted.expected_size = attack.expected_size;

        auto got = download_verified(destination, wanted, cancel, [&](float, std::string_view) {
            std::error_code code;
            // symlink_status looks at the link itself, so a planted link is not measured as if it
            // were the partial file. The error code keeps a missing file from throwing.
            if (fs::is_regular_file(fs::symlink_status(partial_path(destination), code))) {
                peak_on_disk =
                    std::max<std::uint64_t>(peak_on_disk, fs::file_size(partial_path(destination)));
            }
        });
        const std::string message = got ? "success" : got.error().message();
        EXPECT_TRUE(!got && got.error().kind == attack.kind) << attack.name << ": " << message;
        EXPECT_TRUE(message.starts_with(attack.message_prefix)) << attack.name << ": " << message;
        // The size on disk is sampled at the progress reports. One receive buffer of excess is
        // allowed, because a chunk may be written before its size is found to be too large.
        EXPECT_LE(peak_on_disk, attack.expected_size + http::kReceiveBufferSize) << attack.name;
        EXPECT_EQ(test_support::tree_listing(outside.path()), outside_before) << attack.name;
        EXPECT_FALSE(fs::exists(destination)) << attack.name;
        if (attack.link_to == nullptr) {
            // Without following links, exists also sees a dangling one. The flood case must remove
            // its partial file; the link cases are left out, as their link may remain.
            EXPECT_FALSE(fs::exists(fs::symlink_status(partial_path(destination)))) << attack.name;
        }
    }
}

TEST(VerifyArchive, SizeFirstThenDigest) {
    TempDir dir;
    const std::string bytes = random_bytes(600'000, 13); // more than two read blocks
    write_file(dir / "a", bytes);
    const std::string digest = sha256sum(dir / "a");
    // The URL is empty because verify_archive works on the local file alone.
    EXPECT_TRUE(verify_archive(dir / "a", DownloadSpec{"a", "", digest, bytes.size()}));
    EXPECT_TRUE(
        verify_archive(dir / "a", DownloadSpec{"a", "", base::ascii_uppercase(digest), bytes.size()}));
    const struct {
        std::string sha256;
        std::uint64_t size;
        DownloadError::Kind kind;
    } failures[] = {
        {digest, bytes.size() + 1, DownloadError::Kind::SizeMismatch},
        {digest.substr(0, 63), bytes.size(), DownloadError::Kind::Sha256Mismatch},
        {digest + "0", bytes.size(), DownloadError::Kind::Sha256Mismatch},
        {"", bytes.size(), DownloadError::Kind::Sha256Mismatch},
    };
    // The first row has the right digest, so its size alone can fail. The others have the right
    // size and a digest that is cut short, too long or empty; a comparison over just the shared
    // length would let them pass.
    for (const auto& f : failures) {
        auto got = verify_archive(dir / "a", DownloadSpec{"a", "", f.sha256, f.size});
        ASSERT_FALSE(got) << f.sha256;
        EXPECT_EQ(got.error().kind, f.kind);
    }
    // A missing file is reported as an I/O error and not as a size of 0.
    auto missing = verify_archive(dir / "missing", DownloadSpec{"a", "", digest, 1});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "download I/O: No such file or directory (os error 2)");
}

} // namespace
} // namespace editor::download
