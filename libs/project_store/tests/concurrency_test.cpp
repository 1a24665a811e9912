// Two programs writing one project file: they wait for each other through the
// busy timeout instead of failing, and a lock held past it fails a write with
// an Sql error instead of hanging. Two writers that started from one
// committed state: the first commit stands, the second is refused.

#include "project_store/project_store.h"

#include "base/blake3.h"

#include "project_store/tests/store_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace project_store {
namespace {

class ConcurrencyTest : public store_test::ScratchTest {};

// The holder's first line: sqlite3 waits for a lock instead of failing at
// once, since the probe below takes the write lock now and then for a
// moment, and a BEGIN IMMEDIATE of the holder's that met it would fail and
// leave its statements to run without the lock.
constexpr std::string_view kHolderWaits = ".timeout 60000\n";

// Waits until another program really holds the write lock of `path`: a
// probe without busy timeout then fails to begin a write.
bool wait_until_write_locked(const std::filesystem::path& path) {
    auto probe = sqlite::Connection::open(std::filesystem::absolute(path).string(), sqlite::kOpenFlags);
    EXPECT_TRUE(probe.has_value());
    for (int i = 0; probe && i < 500; ++i) {
        auto begun = probe->execute("BEGIN IMMEDIATE");
        if (!begun) {
            EXPECT_EQ(begun.error().code, SQLITE_BUSY);
            return true;
        }
        EXPECT_TRUE(probe->execute("ROLLBACK").has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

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
    ASSERT_TRUE(holder.write_stdin(std::string(kHolderWaits) +
                                   "BEGIN IMMEDIATE;\nINSERT INTO metadata VALUES ('holder', '1');\n"));

    ASSERT_TRUE(wait_until_write_locked(path));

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

// What a file holds for the head tests: its committed snapshot and the
// score row, read by the sqlite3 tool.
std::string committed_state(const std::filesystem::path& path) {
    return test_support::sqlite3(path, "SELECT committed_snapshot_id, (SELECT ron FROM track_def WHERE "
                                       "track_id = '__score__') FROM project_head")
        .out;
}

std::expected<ProjectSnapshot, StoreError> stage_score(ProjectStore& store, const std::string& text) {
    return store.stage_snapshot(
        SnapshotDraft{.kind = SnapshotKind::Manual,
                      .edit_revision = 1,
                      .metadata = {},
                      .tracks = {TrackDefinition{.track_id = "__score__",
                                                 .revision = 1,
                                                 .definition_hash = base::blake3_hex(text),
                                                 .ron = text}}});
}

TEST_F(ConcurrencyTest, ACommitOverAHeadAnotherWriterMovedIsRefused) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    const auto path = dir_ / "two_editors.velmora";
    auto a = ProjectStore::open(path);
    auto b = ProjectStore::open(path);
    ASSERT_TRUE(a && b);

    // Both start from a project without commit; A commits first.
    const ExpectedHead opened{};
    auto first = stage_score(*a, "A1");
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(a->commit_snapshot(first->id, opened).has_value());

    // B, still at the state it opened, stages and commits: refused, and A's
    // commit is what the file holds.
    auto stale = stage_score(*b, "B1");
    ASSERT_TRUE(stale.has_value()) << stale.error().message();
    auto refused = b->commit_snapshot(stale->id, opened);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), StoreError::head_moved(std::nullopt, first->id));
    EXPECT_EQ(refused.error().message(),
              fmt::format("project was saved by another writer: it holds snapshot {} where this save started "
                          "from no commit",
                          first->id));
    EXPECT_EQ(committed_state(path), fmt::format("{}|A1\n", first->id));

    // From the head it holds now, B's next commit goes through; A, whose
    // state is now the older one, is refused in turn.
    ASSERT_TRUE(b->commit_snapshot(stale->id, ExpectedHead{first->id}).has_value());
    auto late = stage_score(*a, "A2");
    ASSERT_TRUE(late.has_value());
    auto refused_a = a->commit_snapshot(late->id, ExpectedHead{first->id});
    ASSERT_FALSE(refused_a.has_value());
    EXPECT_EQ(refused_a.error(), StoreError::head_moved(first->id, stale->id));
    EXPECT_EQ(committed_state(path), fmt::format("{}|B1\n", stale->id));
    // A commit without a starting point replaces whatever is there.
    ASSERT_TRUE(a->commit_snapshot(late->id).has_value());
    EXPECT_EQ(committed_state(path), fmt::format("{}|A2\n", late->id));
}

TEST_F(ConcurrencyTest, TheHeadIsCheckedUnderTheCommitsOwnWriteLock) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    const auto path = dir_ / "racing.velmora";
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value());
    auto ours = stage_score(*store, "ours");
    ASSERT_TRUE(ours.has_value());

    // Another program commits a snapshot of its own and holds the write lock
    // while our commit begins: our commit waits for it, and reads the head
    // only once the other commit is in. A check made before the wait would
    // still see no commit and replace the other program's.
    test_support::Child holder({"sqlite3", "-batch", path.string()});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.write_stdin(std::string(kHolderWaits) +
                                   "BEGIN IMMEDIATE;\n"
                                   "INSERT INTO project_snapshot VALUES (77, NULL, 'manual', 9, 'h', 1, 0);\n"
                                   "UPDATE project_head SET committed_snapshot_id = 77;\n"));
    ASSERT_TRUE(wait_until_write_locked(path));
    std::expected<ProjectSnapshot, StoreError> committed;
    std::thread commit([&] { committed = store->commit_snapshot(ours->id, ExpectedHead{}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(holder.write_stdin("COMMIT;\n"));
    holder.close_stdin();
    commit.join();
    EXPECT_EQ(holder.read_all_stdout(), "");
    EXPECT_EQ(holder.wait(), 0);
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error(), StoreError::head_moved(std::nullopt, 77));
    EXPECT_EQ(test_support::sqlite3(path, "SELECT committed_snapshot_id FROM project_head").out, "77\n");
}

} // namespace
} // namespace project_store
