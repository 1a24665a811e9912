// The blocking HTTP client against a real server on 127.0.0.1.
#include "editor/http/http_agent.h"
#include "editor/http/tests/file_server.h"
#include "editor/http/tests/nginx_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace editor::http {
namespace {

// Equals 10485760, the figure that the "over" case below expects spelled out in its message, so
// the two must change together.
constexpr std::size_t kLimit = 10 * 1024 * 1024;

TEST(HttpAgent, BodiesUpToTheLimitAndFailuresAsErrors) {
    test::FileServer server;
    server.put("exact", std::string(kLimit, 'a'));
    // One byte past the limit. Together with "exact" this pins the limit as inclusive: 10485760
    // bytes pass, 10485761 fail.
    server.put("over", std::string(kLimit + 1, 'a'));
    server.put("latin1", "caf\xe9");
    const HttpAgent agent;

    auto exact = agent.get_bytes(server.url("exact"), kLimit);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->size(), kLimit);

    const struct {
        const char* path;
        std::string message;
    } failures[] = {
        {"over", "response body is longer than 10485760 bytes"},
        {"missing", "status code 404"},
    };
    for (const auto& f : failures) {
        auto got = agent.get_bytes(server.url(f.path), kLimit);
        ASSERT_FALSE(got) << f.path;
        EXPECT_EQ(got.error().message, f.message);
    }
    // A body cut off midway must be an error, never a short body passed off as whole.
    auto dropped = agent.get_bytes(server.url("drop/1000"), kLimit);
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().message.starts_with("Transferred a partial file")) << dropped.error().message;

    // The lone byte E9 is not valid UTF-8. get_text turns it into EF BF BD, the UTF-8 form of
    // U+FFFD, instead of failing.
    EXPECT_EQ(agent.get_text(server.url("latin1"), kLimit), std::string("caf\xef\xbf\xbd"));
    EXPECT_EQ(agent.get_bytes(server.url("agent"), kLimit), std::string("velmora/0.1.0-beta.3"));
}

TEST(HttpAgent, OnlyHttpAndHttpsAreSpoken) {
    const HttpAgent agent;
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x"}) {
        auto got = agent.get_bytes(url, kLimit);
        ASSERT_FALSE(got) << url;
        EXPECT_TRUE(got.error().message.starts_with("Unsupported protocol")) << got.error().message;
    }
    // An http address passes the protocol check, so this failure must come from connecting and
    // carry a different message.
    auto refused = agent.get_bytes("http://127.0.0.1:1/", kLimit);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Couldn't connect to server")) << refused.error().message;
}

TEST(HttpAgent, StreamedBodiesComeInPiecesOfAtMost256KiBWithTheirStatus) {
    test::NginxServer server;
    // Twelve times 256 KiB plus 17 bytes, so the body cannot arrive in one piece or divide evenly
    // into full ones.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts the pattern from block to
        // block: byte 0 is 0 and byte 4096 is 1, so a lost or swapped block shows up in the
        // comparison.
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    }
    server.put("big", bytes);
    const HttpAgent agent;
    const struct {
        std::vector<std::string> headers;
        long status;
        // Offset in `bytes` at which the answer must begin. "bytes=1000-" has no end, so the rest
        // of the file is expected.
        std::size_t from;
    } cases[] = {
        {{}, 200, 0},
        {{"Range: bytes=1000-"}, 206, 1000},
    };
    for (const auto& c : cases) {
        std::string body;
        std::size_t largest = 0;
        std::vector<long> statuses;
        auto got = agent.get_streamed(server.url("big"), c.headers, [&](long status, std::string_view chunk) {
            statuses.push_back(status);
            largest = std::max(largest, chunk.size());
            body.append(chunk);
            return true;
        });
        ASSERT_TRUE(got) << got.error().error.message;
        EXPECT_EQ(*got, c.status);
        EXPECT_EQ(body, bytes.substr(c.from));
        EXPECT_LE(largest, kReceiveBufferSize);
        // all_of also holds for an empty list, but the body comparison above already needs at
        // least one call.
        EXPECT_TRUE(std::all_of(statuses.begin(), statuses.end(), [&](long s) { return s == c.status; }));
    }

    // A receiver that says stop ends the transfer there.
    int pieces = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2). A final count of 2 shows
    // that no piece was delivered after the stop.
    auto stopped =
        agent.get_streamed(server.url("big"), {}, [&](long, std::string_view) { return ++pieces < 2; });
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().stopped);
    EXPECT_TRUE(stopped.error().body_started);
    EXPECT_EQ(pieces, 2);
}

TEST(HttpAgent, SilenceLongerThanTheStallLimitEndsARequest) {
    test::FileServer server;
    server.put("slow", std::string(5000, 's'));
    // Not a whole number of seconds, so a limit rounded to seconds would show in the message
    // below.
    const HttpAgent agent(std::chrono::milliseconds(1500));
    auto got = agent.get_bytes(server.url("stall/100/slow"), kLimit);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Timeout was reached: nothing received for 1500 ms");

    // Without the stall, the same body arrives whole.
    EXPECT_EQ(agent.get_bytes(server.url("slow"), kLimit), std::string(5000, 's'));
}

TEST(HttpAgent, ADocumentRequestEndsAtItsWholeRequestLimitWhileBytesKeepComing) {
    test::FileServer server;
    server.put("slow", std::string(40, 's'));
    // A byte every 100 ms: never silent for the stall limit, 4 s in all.
    const std::string trickle = server.url("trickle/100/slow");

    // The gaps of 100 ms stay far below any one-second silence, so only a limit on the whole
    // request can end this one, about a quarter of the way through.
    auto cut = HttpAgent::for_documents(std::chrono::seconds(1)).get_bytes(trickle, kMaxDocumentBody);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("Timeout was reached")) << cut.error().message;

    // Archives have the stall limit alone: the same trickle arrives whole.
    EXPECT_EQ(HttpAgent(std::chrono::seconds(1)).get_bytes(trickle, kLimit), std::string(40, 's'));
}

} // namespace
} // namespace editor::http
