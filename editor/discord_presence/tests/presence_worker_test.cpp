/*
 * Runs the presence worker against FakePresenceServer and judges it by the frames the server
 * records. The usual life of a connection is handshake, publish, refreshes, then a clear, a close
 * frame and the end, and the tests index the recorded frames by that order. Modes reach the worker
 * through DiscordPresence::set_mode or directly through its sender, and letting go of the handle
 * shuts it down. Several tests depend on the refresh and retry periods passed in, so their sleeps
 * and waits must change together with those periods.
 */
#include "editor/discord_presence/presence_worker.h"

#include "editor/discord_presence/presence_messages.h"
#include "editor/discord_presence/tests/fake_presence_server.h"

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <set>

namespace editor::discord_presence {
namespace {

using namespace std::chrono_literals;
using test_server::FakePresenceServer;
using test_server::Handshake;
using test_server::ReceivedFrame;

// Written as plain wire numbers instead of through IpcOpcode, so a renumbered enum would make
// these tests fail.
constexpr std::uint32_t kHandshake = 0;
constexpr std::uint32_t kFrame = 1;
constexpr std::uint32_t kClose = 2;

// A private runtime folder for the sockets, and an empty temporary folder so
// no socket elsewhere is found.
struct PresenceWorker : ::testing::Test {
    test_support::TempDir runtime{"velmora-presence"};
    test_support::TempDir temp{"velmora-presence-tmp"};
    test_support::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
    test_support::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};

    std::filesystem::path socket(int n) const { return runtime / ("discord-ipc-" + std::to_string(n)); }

    static PresenceWorkerOptions options(std::chrono::milliseconds refresh = 300ms,
                                         std::chrono::milliseconds retry = 100ms) {
        // The aggregate takes retry before refresh, the reverse of the parameters above:
        // options(200ms, 5s) refreshes after 200 ms and retries after 5 s.
        return {retry, refresh, "4242"};
    }
};

std::size_t phrase_of(const ReceivedFrame& frame) {
    auto json = nlohmann::json::parse(frame.payload);
    const std::string details = json["args"]["activity"]["details"];
    for (std::size_t i = 0; i < kPhrases.size(); ++i) {
        if (kPhrases[i] == details) {
            return i;
        }
    }
    // ADD_FAILURE marks the test as failed but lets it run on, as a function with a return value
    // cannot use ASSERT. 99 lies outside the phrase indexes.
    ADD_FAILURE() << "no phrase in " << frame.payload;
    return 99;
}

bool is_clear(const ReceivedFrame& frame) {
    // The opcode is tested first, so the payload of a close frame is not parsed here.
    return frame.opcode == kFrame && nlohmann::json::parse(frame.payload)["args"]["activity"].is_null();
}

TEST_F(PresenceWorker, PublishesRefreshesWithTheNextPhraseClearsAndReconnects) {
    FakePresenceServer server(socket(0));
    std::vector<ReceivedFrame> frames;
    {
        DiscordPresence presence(spawn_worker(PresenceMode::On, options()), PresenceMode::On);
        frames = server.wait_for(3); // handshake, publish, refresh
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].opcode, kHandshake);
        EXPECT_EQ(nlohmann::json::parse(frames[0].payload),
                  (nlohmann::json{{"v", 1}, {"client_id", "4242"}}));
        const auto first = nlohmann::json::parse(frames[1].payload);
        EXPECT_EQ(frames[1].opcode, kFrame);
        EXPECT_EQ(first["args"]["pid"], ::getpid());
        EXPECT_EQ(first["cmd"], "SET_ACTIVITY");
        // The bytes on the wire are the ordered message itself.
        EXPECT_EQ(frames[1].payload,
                  set_activity_message(kPhrases[phrase_of(frames[1])], ::getpid(), first["nonce"]).dump());
        // Phrases rotate modulo 4: after phrase 3 comes phrase 0.
        EXPECT_EQ(phrase_of(frames[2]), (phrase_of(frames[1]) + 1) % 4);

        presence.set_mode(PresenceMode::Silent, options());
        frames = server.wait_for(6);
        // Silent adds three records to the first three: clear, close, end of connection.
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_TRUE(is_clear(frames[3]));
        EXPECT_EQ(frames[4].opcode, kClose);
        EXPECT_TRUE(frames[5].end);
        // Longer than the 100 ms retry delay, so a worker that still tried to reconnect would have
        // had time to do so.
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(server.frames().size(), 6u); // silent: nothing more

        presence.set_mode(PresenceMode::On, options());
        frames = server.wait_for(8);
        ASSERT_EQ(frames.size(), 8u);
        EXPECT_EQ(frames[6].connection, 2);
        EXPECT_EQ(frames[6].opcode, kHandshake);
        EXPECT_EQ(phrase_of(frames[7]), (phrase_of(frames[1]) + 2) % 4); // rotation goes on across reconnects
    } // releasing the handle clears the activity before the worker ends
    frames = server.wait_for(11);
    ASSERT_EQ(frames.size(), 11u);
    EXPECT_TRUE(is_clear(frames[8]));
    EXPECT_EQ(frames[9].opcode, kClose);
    EXPECT_TRUE(frames[10].end);
    std::set<std::string> nonces;
    for (const ReceivedFrame& f : frames) {
        if (f.opcode == kFrame) {
            nonces.insert(nlohmann::json::parse(f.payload)["nonce"].get<std::string>());
        }
    }
    // A set drops duplicates, so a nonce used twice would leave fewer than five.
    EXPECT_EQ(nonces.size(), 5u); // three publishes, two clears
}

TEST_F(PresenceWorker, OnWhileConnectedSendsNothingAndRestartsThePeriod) {
    FakePresenceServer server(socket(0));
    // The publish comes at about 0 ms and the second On at 200 ms, which moves the refresh from
    // 400 ms to 600 ms. The 300 ms wait below ends near 500 ms, after the old time and before the
    // new one.
    auto worker = spawn_worker(PresenceMode::On, options(400ms));
    ASSERT_TRUE(worker);
    ASSERT_EQ(server.wait_for(2).size(), 2u);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(worker->sender.send(PresenceMode::On));
    // The refresh that was due 400 ms after the publish moves to 400 ms after
    // the new On.
    EXPECT_EQ(server.wait_for(3, 300ms).size(), 2u);
    EXPECT_EQ(server.wait_for(3).size(), 3u);
    worker.reset(); // every sender gone: clear, close, end
    auto frames = server.wait_for(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_TRUE(is_clear(frames[3]));
    EXPECT_EQ(frames[4].opcode, kClose);
    EXPECT_TRUE(frames[5].end);
}

TEST_F(PresenceWorker, ALostConnectionReconnectsAtOnceWithTheNextPhrase) {
    FakePresenceServer server(socket(0), Handshake::Ready, 2); // hangs up after the first publish
    // The retry delay of 5 s is much longer than the refresh of 200 ms, which keeps a reconnect
    // after a lost connection distinct from a timed retry.
    DiscordPresence presence(spawn_worker(PresenceMode::On, options(200ms, 5s)), PresenceMode::On);
    auto frames = server.wait_for(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].connection, 2);
    EXPECT_EQ(frames[2].opcode, kHandshake);
    // The loss moves the rotation on by exactly one phrase.
    EXPECT_EQ(phrase_of(frames[3]), (phrase_of(frames[1]) + 1) % 4);
    presence.set_mode(PresenceMode::Silent, options());
    EXPECT_EQ(server.wait_for(7).size(), 7u);
}

TEST_F(PresenceWorker, UnreachableOrRefusingEndpointsAreRetriedUntilSilent) {
    {
        DiscordPresence presence(spawn_worker(PresenceMode::On, options(300ms, 100ms)), PresenceMode::On);
        std::this_thread::sleep_for(250ms); // no socket yet: attempts fail
        // Number 3 instead of 0: the worker has to go past the missing sockets before it.
        FakePresenceServer server(socket(3));
        EXPECT_EQ(server.wait_for(2).size(), 2u); // a later attempt finds it
        presence.set_mode(PresenceMode::Silent, options());
        EXPECT_EQ(server.wait_for(5).size(), 5u);
    }
    FakePresenceServer refusing(socket(0), Handshake::Refuse);
    const auto started = std::chrono::steady_clock::now();
    DiscordPresence presence(spawn_worker(PresenceMode::On, options(300ms, 100ms)), PresenceMode::On);
    EXPECT_GE(refusing.wait_for_connections(3), 3); // refused, and tried again
    // Attempts 100 ms apart at the most (a loaded machine only spaces them more).
    const int attempts = refusing.connections();
    // The count is read before the clock, and the clock started before the worker, so the bound
    // cannot come out too low. After 250 ms the division gives 2, which allows three attempts.
    EXPECT_LE(attempts, 1 + (std::chrono::steady_clock::now() - started) / 100ms);

    // Silent stops the attempts: the one under way when it came may end, no
    // other starts.
    presence.set_mode(PresenceMode::Silent, options());
    const int when_silenced = refusing.connections();
    std::this_thread::sleep_for(300ms);
    const int silent = refusing.connections();
    EXPECT_LE(silent, when_silenced + 1);
    // On tries again at once: the next retry would only come a minute later.
    presence.set_mode(PresenceMode::On, options(300ms, 60s));
    // The 30 s wait ends well before the 60 s retry, so a connection within it must come from the
    // new On.
    EXPECT_EQ(refusing.wait_for_connections(silent + 1, 30s), silent + 1);
}

TEST_F(PresenceWorker, ASocketOfAnotherUserIsPassedOver) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    // The first socket is served by a process running as "nobody".
    const char* script = R"(
import os, select, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
os.setgid(65534); os.setuid(65534)
s.listen(4)
print('ready', flush=True)
connections, received = 0, 0
while True:
    ready, _, _ = select.select([sys.stdin, s], [], [])
    if s not in ready:
        break  # standard input closed and no connection pending
    conn, _ = s.accept()
    connections += 1
    conn.settimeout(1.0)
    try:
        while True:
            data = conn.recv(65536)
            if not data:
                break
            received += len(data)
    except socket.timeout:
        pass
    conn.close()
print('connections %d received %d' % (connections, received), flush=True)
)";
    // The script binds as root, then drops its group before its user, since without root it could
    // no longer change the group. It listens last because Linux reports a listening socket's peer
    // credentials as they were at listen().
    test_support::Child other({test_support::kPython3, "-c", script, socket(0).string()});
    ASSERT_TRUE(other.started());
    std::string ready;
    // Reading one byte at a time leaves the later report in the pipe. The line arrives after
    // listen(), so the socket is ready before the worker starts; an early end of output fails the
    // comparison below.
    for (char c = 0; c != '\n' && ::read(other.stdout_fd(), &c, 1) == 1;) {
        ready += c;
    }
    ASSERT_EQ(ready, "ready\n");
    FakePresenceServer ours(socket(1));
    {
        DiscordPresence presence(spawn_worker(PresenceMode::On, options()), PresenceMode::On);
        EXPECT_EQ(ours.wait_for(2).size(), 2u);
        presence.set_mode(PresenceMode::Silent, options());
        EXPECT_EQ(ours.wait_for(5).size(), 5u);
    }
    // The closed input ends the script's loop, but a connection still waiting is accepted first
    // and so gets counted.
    other.close_stdin();
    const std::string report = other.read_all_stdout();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(report, "connections 1 received 0\n"); // tried, then left without a byte
}

} // namespace
} // namespace editor::discord_presence
