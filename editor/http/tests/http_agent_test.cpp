// The blocking HTTP client against a real server on 127.0.0.1.
#include "editor/http/http_agent.h"
#include "editor/http/tests/file_server.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::http {
namespace {

constexpr std::size_t kLimit = 10 * 1024 * 1024;

TEST(HttpAgent, BodiesUpToTheLimitAndFailuresAsErrors) {
    test::FileServer server;
    server.put("exact", std::string(kLimit, 'a'));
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
    auto dropped = agent.get_bytes(server.url("drop/1000"), kLimit);
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().message.starts_with("Transferred a partial file")) << dropped.error().message;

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
    auto refused = agent.get_bytes("http://127.0.0.1:1/", kLimit);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Couldn't connect to server")) << refused.error().message;
}

} // namespace
} // namespace editor::http
