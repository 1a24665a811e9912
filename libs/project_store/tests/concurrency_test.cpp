// Two programs writing one project file: they wait for each other through the
// busy timeout instead of failing, and a lock held past it fails a write with
// an Sql error instead of hanging.

#include "project_store/project_store.h"

#include "base/blake3.h"

#include "store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace project_store {
namespace {

class ConcurrencyTest : public store_test::ScratchTest {};

TrackDefinition track(std::string id, std::uint64_t revision) {
    std::string ron = "(revision:" + std::to_string(revision) + ")";
    return TrackDefinition{.track_id = std::move(id),
                           .revision = revision,
                           .definition_hash = base::blake3_hex(ron),
                           .ron = ron};
}

TEST_F(ConcurrencyTest, TwoWritersOnOneFileBothSucceed) {
    const auto path = dir_ / "shared.velmora";
    ASSERT_TRUE(ProjectStore::open(path).has_value());

    constexpr int kRounds = 40;
    std::string failures[2];
    auto writer = [&](int who) {
        // Each writer opens its own store, as the editor and the engine do.
        auto store = ProjectStore::open(path);
        if (!store) {
            failures[who] = "open: " + store.error().message();
            return;
        }
        const std::string voice = "voice-" + std::to_string(who + 1);
        for (int round = 0; round < kRounds; ++round) {
            // Staging reads the head and then writes: the pattern that fails
            // at once under deferred transactions when the other commits in
            // between.
            auto staged =
                store->stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Autosave,
                                                    .edit_revision = static_cast<std::uint64_t>(round),
                                                    .metadata = {{"writer", voice}},
                                                    .tracks = {track(voice, round)}});
            if (!staged) {
                failures[who] = "stage: " + staged.error().message();
                return;
            }
            if (round % 4 == 0) {
                if (auto committed = store->commit_snapshot(staged->id); !committed) {
                    failures[who] = "commit: " + committed.error().message();
                    return;
                }
            }
            if (auto put = store->put_track_definition(voice + "-bake", round, "(x)"); !put) {
                failures[who] = "put: " + put.error().message();
                return;
            }
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    EXPECT_EQ(test_support::sqlite3(path, "SELECT count(*) FROM project_snapshot WHERE complete = 1").out,
              std::to_string(2 * kRounds) + "\n");
    EXPECT_EQ(test_support::sqlite3(path, "PRAGMA integrity_check").out, "ok\n");
}

TEST_F(ConcurrencyTest, WriteLockHeldPastTheBusyTimeoutFailsTheWrite) {
    const auto path = dir_ / "locked.velmora";
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value()) << store.error().message();

    // Another program (the sqlite3 tool) takes the write lock and keeps it
    // until we tell it to commit.
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::Child holder({"sqlite3", "-batch", path.string()});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.write_stdin("BEGIN IMMEDIATE;\nINSERT INTO metadata VALUES ('holder', '1');\n"));

    // Wait until the lock is really held: a probe without busy timeout fails.
    auto probe = sqlite::Connection::open(std::filesystem::absolute(path).string(), sqlite::kOpenFlags);
    ASSERT_TRUE(probe.has_value());
    bool locked = false;
    for (int i = 0; i < 500 && !locked; ++i) {
        auto begun = probe->execute("BEGIN IMMEDIATE");
        if (begun) {
            ASSERT_TRUE(probe->execute("ROLLBACK").has_value());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            EXPECT_EQ(begun.error().code, SQLITE_BUSY);
            locked = true;
        }
    }
    ASSERT_TRUE(locked);

    const auto start = std::chrono::steady_clock::now();
    auto staged = store->stage_snapshot(SnapshotDraft{
        .kind = SnapshotKind::Autosave, .edit_revision = 1, .metadata = {}, .tracks = {track("voice-1", 1)}});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(staged.has_value());
    EXPECT_EQ(staged.error().kind, StoreError::Kind::Sql);
    EXPECT_EQ(staged.error().message(), "SQLite project error: database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(kBusyTimeoutMs - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(kBusyTimeoutMs + 5000));

    ASSERT_TRUE(holder.write_stdin("COMMIT;\n"));
    holder.close_stdin();
    EXPECT_EQ(holder.read_all_stdout(), "");
    EXPECT_EQ(holder.wait(), 0);

    // Once the lock is gone the same write goes through, and nothing of the
    // failed one was left.
    EXPECT_EQ(store->head_snapshot_id("autosave_snapshot_id").value(), std::nullopt);
    auto retried = store->stage_snapshot(SnapshotDraft{
        .kind = SnapshotKind::Autosave, .edit_revision = 1, .metadata = {}, .tracks = {track("voice-1", 1)}});
    ASSERT_TRUE(retried.has_value()) << retried.error().message();
    EXPECT_EQ(store->metadata("holder").value(), "1");
}

} // namespace
} // namespace project_store
