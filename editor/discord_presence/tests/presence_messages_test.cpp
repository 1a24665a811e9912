/*
 * Checks the parts of the presence protocol that need no running server: message text, nonces, the
 * first phrase, frame bytes and the order of socket paths. Messages and frames are compared as
 * whole strings, so key order and byte order count as well as content. The socket paths depend on
 * two environment variables, which are replaced for a limited scope.
 */
#include "editor/discord_presence/ipc_client.h"
#include "editor/discord_presence/presence_messages.h"

#include "test_support/oracles.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace editor::discord_presence {
namespace {

TEST(PresenceMessages, KeysAscendAndTheClearMessageHasANullActivity) {
    EXPECT_EQ(
        set_activity_message(kPhrases[3], 4321, "n-1").dump(),
        R"({"args":{"activity":{"assets":{"large_image":"ic-macos-1024"},"details":"Cooking a masterpiece",)"
        R"("name":"Velmora SVS"},"pid":4321},"cmd":"SET_ACTIVITY","nonce":"n-1"})");
    EXPECT_EQ(clear_activity_message(7, "n-2").dump(),
              R"({"args":{"activity":null,"pid":7},"cmd":"SET_ACTIVITY","nonce":"n-2"})");
}

TEST(PresenceMessages, NoncesAreFreshVersion4Uuids) {
    std::set<std::string> nonces;
    std::string lines;
    for (int i = 0; i < 50; ++i) {
        std::string nonce = new_nonce();
        // 32 hex digits and four hyphens make 36 characters.
        ASSERT_EQ(nonce.size(), 36u);
        lines += nonce + "\n";
        nonces.insert(nonce);
    }
    EXPECT_EQ(nonces.size(), 50u);
    // Python's uuid module reads each as version 4 of the standard variant,
    // written in lower case.
    auto checked = test_support::run_python(
        "import sys, uuid\n"
        "for line in sys.stdin.read().split():\n"
        "    u = uuid.UUID(line)\n"
        "    assert u.version == 4 and u.variant == uuid.RFC_4122 and str(u) == line, line\n",
        {}, {.input = lines});
    // A failed assert in the script gives a nonzero status, and the offending nonce appears in the
    // error text.
    EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST(PresenceMessages, StartPhraseMixesProcessIdAndWallClockNanoseconds) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    using TimePoint = std::chrono::system_clock::time_point;
    struct Case {
        std::int64_t pid;
        TimePoint now;
        std::size_t index;
    };
    // Whole seconds are multiples of four nanoseconds, so just the odd nanoseconds can change a
    // choice among four phrases. Process id 5 with 2 ns gives 7, and 7 mod 4 is 3. The last row
    // expects 7 mod 4 = 3 from the process id alone: a time before 1970 adds nothing.
    const std::vector<Case> cases{
        {0,
         TimePoint(seconds(1'700'000'000) + std::chrono::duration_cast<TimePoint::duration>(nanoseconds(3))),
         3},
        {5, TimePoint(seconds(12) + std::chrono::duration_cast<TimePoint::duration>(nanoseconds(2))), 3},
        {6, TimePoint(seconds(99)), 2},
        {7, TimePoint(-seconds(5) + std::chrono::duration_cast<TimePoint::duration>(nanoseconds(1))),
         3}, // before 1970
    };
    for (const Case& c : cases) {
        EXPECT_EQ(start_phrase_index(c.pid, c.now), c.index) << c.pid;
    }
}

TEST(PresenceIpc, FramesAndSocketOrder) {
    // The explicit length 10 keeps the zero bytes, at which a plain literal would end. The header
    // is the opcode, then the payload length, four little-endian bytes each.
    EXPECT_EQ(encode_frame(IpcOpcode::Close, "{}"), std::string("\x02\0\0\0\x02\0\0\0{}", 10));
    // 0x10203 has a different value in each low byte, so swapped bytes would show.
    const std::string long_payload(0x10203, 'x');
    const std::string frame = encode_frame(IpcOpcode::Frame, long_payload);
    EXPECT_EQ(frame.substr(0, 8), std::string("\x01\0\0\0\x03\x02\x01\0", 8));
    EXPECT_EQ(frame.size(), 8 + long_payload.size());

    test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    {
        test_support::TempDir mine;
        test_support::ScopedEnv tmp("TMPDIR", mine.path().string());
        auto paths = ipc_socket_candidates();
        // Two folders with ten names each, the runtime folder first.
        ASSERT_EQ(paths.size(), 20u); // the temporary folder is $TMPDIR itself
        EXPECT_EQ(paths[0], "/run/user/1000/discord-ipc-0");
        EXPECT_EQ(paths[9], "/run/user/1000/discord-ipc-9");
        EXPECT_EQ(paths[10], mine / "discord-ipc-0");
    }
    test_support::ScopedEnv no_tmp("TMPDIR", std::nullopt);
    auto paths = ipc_socket_candidates();
    ASSERT_EQ(paths.size(), 20u);
    EXPECT_EQ(paths[10], "/tmp/discord-ipc-0");
}

} // namespace
} // namespace editor::discord_presence
