/*
 * Drives IpcClient over real Unix sockets, with FakePresenceServer as the peer. The environment
 * points both socket folders at empty temporary ones, so the servers started here are all a client
 * can find. A failed connect has to report its reason and leave the client unable to send; a good
 * one is followed through to its end.
 */
#include "editor/discord_presence/ipc_client.h"
#include "editor/discord_presence/tests/fake_presence_server.h"

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace editor::discord_presence {
namespace {

using test_server::FakePresenceServer;
using test_server::Handshake;

TEST(IpcClient, HandshakeRepliesThatRefuseOrAreTooLargeFailTheConnection) {
    test_support::TempDir runtime{"velmora-ipc"};
    test_support::TempDir temp{"velmora-ipc-tmp"};
    test_support::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
    test_support::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    {
        IpcClient client("1");
        // With no server running, the error names the tenth socket, the last of the ten tried in a
        // folder.
        auto none = client.connect();
        ASSERT_FALSE(none);
        EXPECT_NE(none.error().find("discord-ipc-9"), std::string::npos) << none.error();
    }
    struct Case {
        Handshake handshake;
        std::string error;
    };
    for (const Case& c :
         {Case{Handshake::Refuse, "handshake refused: {\"code\":4000,\"message\":\"Invalid client ID\"}"},
          Case{Handshake::Oversized, "reply of 65537 bytes is too large"}}) {
        FakePresenceServer server(runtime / "discord-ipc-0", c.handshake);
        IpcClient client("1");
        auto connected = client.connect();
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error(), c.error);
        EXPECT_FALSE(client.send(IpcOpcode::Frame, nlohmann::json::object()));
    }
    FakePresenceServer server(runtime / "discord-ipc-0");
    IpcClient client("1");
    ASSERT_TRUE(client.connect());
    EXPECT_TRUE(client.send(IpcOpcode::Frame, {{"cmd", "X"}}));
    EXPECT_TRUE(client.close());
    // Four records are due: handshake, the frame, the close frame with opcode 2, and the end of
    // the connection.
    auto frames = server.wait_for(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[1].payload, R"({"cmd":"X"})");
    EXPECT_EQ(frames[2].opcode, 2u);
    EXPECT_TRUE(frames[3].end);
}

} // namespace
} // namespace editor::discord_presence
