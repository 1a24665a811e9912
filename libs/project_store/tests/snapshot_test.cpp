// Snapshots, the project head and stored track definition rows.

#include "project_store/project_store.h"

#include "base/blake3.h"

#include "project_store/tests/store_fixture.h"

#include <gtest/gtest.h>

namespace project_store {
namespace {

using test_support::b3sum;

// Each field followed by a NUL byte.
std::string nul_terminated(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view field : fields) {
        out.append(field);
        // The NUL marks where a field ends, so the pairs `a`, `b2` and `ab`, `2` give different
        // bytes although their letters run together alike.
        out.push_back('\0');
    }
    return out;
}

// Eight bytes, least significant first.
std::string little_endian_u64(std::uint64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i) {
        // Shifting by 8 * i takes the lowest byte first: 0x0102 becomes 02 01 followed by six zero
        // bytes, whatever the byte order of the machine.
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// Builds a definition whose hash really is the BLAKE3 digest of its text, as a row written by
// `put_track_definition` would have. Tests that need a hash and text that disagree change a field
// afterwards.
TrackDefinition track(std::string id, std::uint64_t revision, std::string ron) {
    std::string hash = base::blake3_hex(ron);
    return TrackDefinition{
        .track_id = std::move(id), .revision = revision, .definition_hash = hash, .ron = ron};
}

ProjectStore open_memory() {
    auto store = ProjectStore::open_in_memory();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    EXPECT_TRUE(store.has_value());
    return std::move(*store);
}

// Reads one column of the project head. There are two layers: the outer result fails when the read
// fails, and the inner optional is empty when the column is NULL. A failed read is recorded as a
// test failure here and then comes back as nullopt, so callers can compare against a plain id.
std::optional<std::int64_t> head(ProjectStore& store, const char* column) {
    auto id = store.head_snapshot_id(column);
    EXPECT_TRUE(id.has_value()) << id.error().message();
    return id.value_or(std::nullopt);
}

TEST(SnapshotContentHash, MatchesB3sumOverTheDescribedBytes) {
    const std::string d(64, 'd');
    const std::vector<MetadataPair> metadata = {{"score_name", "Ballad"}};
    // The text `ignored` is absent from the expected bytes below: a track contributes its id, its
    // revision as eight raw bytes and its definition hash, but not its text.
    const std::vector<TrackDefinition> tracks = {
        {.track_id = "__score__", .revision = 3, .definition_hash = d, .ron = "ignored"}};
    EXPECT_EQ(snapshot_content_hash(metadata, tracks),
              b3sum(nul_terminated({"velmora.snapshot/v1", "score_name", "Ballad", "__score__"}) +
                    little_endian_u64(3) + nul_terminated({d})));

    // Two pairs, two tracks given out of order; a key that is a prefix of
    // another sorts first, and a revision above 255 uses its further bytes.
    const std::vector<MetadataPair> pairs = {{"ab", "2"}, {"a", "1"}};
    const std::vector<TrackDefinition> two = {
        {.track_id = "voice-2", .revision = 0x0102, .definition_hash = "h2", .ron = ""},
        {.track_id = "voice-1", .revision = 7, .definition_hash = "h1", .ron = ""}};
    // The expected bytes are laid out by hand in sorted order, `a` before `ab` and `voice-1`
    // before `voice-2`, though the inputs are the other way round. Revision 258 puts 02 01 at the
    // front of its eight bytes, which a one-byte or big-endian encoding would not.
    EXPECT_EQ(snapshot_content_hash(pairs, two),
              b3sum(nul_terminated({"velmora.snapshot/v1", "a", "1", "ab", "2", "voice-1"}) +
                    little_endian_u64(7) + nul_terminated({"h1", "voice-2"}) + little_endian_u64(0x0102) +
                    nul_terminated({"h2"})));
}

TEST(SnapshotContentHash, DependsOnContentNotOrderOrText) {
    const std::vector<MetadataPair> pairs = {{"k1", "v1"}, {"k2", "v2"}};
    const std::vector<MetadataPair> reversed = {{"k2", "v2"}, {"k1", "v1"}};
    // The hash would hide an order dependence if only one list were swapped and the other ignored,
    // so both the pairs and the tracks are reversed for the comparison below.
    std::vector<TrackDefinition> tracks = {track("voice-1", 1, "(a:1)"), track("__score__", 2, "S")};
    std::vector<TrackDefinition> swapped = {tracks[1], tracks[0]};
    const std::string base_hash = snapshot_content_hash(pairs, tracks);
    EXPECT_EQ(base_hash.size(), 64u);
    EXPECT_EQ(snapshot_content_hash(reversed, swapped), base_hash);

    // Each variation starts from a fresh copy of `tracks`, so exactly one field differs from the
    // base and a changed hash can be put down to that field.
    auto text_changed = tracks;
    text_changed[0].ron = "(a:2)"; // hash kept: the text does not enter
    EXPECT_EQ(snapshot_content_hash(pairs, text_changed), base_hash);

    auto revision_changed = tracks;
    revision_changed[0].revision = 2;
    EXPECT_NE(snapshot_content_hash(pairs, revision_changed), base_hash);

    auto hash_changed = tracks;
    // The reverse of the text case: the text stays `(a:1)` while the recorded hash moves, and the
    // snapshot hash must follow the recorded one.
    hash_changed[0].definition_hash = base::blake3_hex("(a:2)");
    EXPECT_NE(snapshot_content_hash(pairs, hash_changed), base_hash);

    EXPECT_NE(snapshot_content_hash({{"k1", "v1"}, {"k2", "v3"}}, tracks), base_hash);
}

// Follows one store through its whole cycle: staging an autosave sets the autosave head, a manual
// snapshot does not, and a commit moves the committed head, clears the autosave head and copies
// the snapshot into the current rows. The steps build on each other, so their order matters.
TEST(Snapshots, HeadFollowsStagingAndCommits) {
    ProjectStore store = open_memory();
    EXPECT_EQ(store.recoverable_snapshot().value(), std::nullopt);
    EXPECT_EQ(store.committed_snapshot().value(), std::nullopt);

    // Pairs and tracks are given unsorted on purpose, to show the sorting on read. The pair
    // `project_revision` says 7 while the edit revision is 42; the two differ so that the check
    // after the commit can tell which one was kept.
    SnapshotDraft draft{
        .kind = SnapshotKind::Autosave,
        .edit_revision = 42,
        .metadata = {{"score_name", "Song"}, {"project_revision", "7"}, {"a", "first"}},
        .tracks = {track("voice-2", 5, "(b)"), track("__score__", 1, "S"), track("voice-1", 4, "(a)")}};
    auto first = store.stage_snapshot(draft);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->parent, std::nullopt);
    EXPECT_EQ(first->kind, SnapshotKind::Autosave);
    EXPECT_EQ(first->edit_revision, 42u);
    EXPECT_EQ(first->content_hash, snapshot_content_hash(draft.metadata, draft.tracks));
    // A lower bound that only a millisecond clock can reach; a time counted in seconds would be
    // about a thousand times too small.
    EXPECT_GT(first->created_at_ms, 1600000000000);
    // Read back in key and track-id order.
    const std::vector<MetadataPair> ordered_pairs = {
        {"a", "first"}, {"project_revision", "7"}, {"score_name", "Song"}};
    EXPECT_EQ(first->metadata, ordered_pairs);
    ASSERT_EQ(first->tracks.size(), 3u);
    EXPECT_EQ(first->tracks[0].track_id, "__score__");
    EXPECT_EQ(first->tracks[1].track_id, "voice-1");
    EXPECT_EQ(first->tracks[2].track_id, "voice-2");
    EXPECT_EQ(head(store, "autosave_snapshot_id"), first->id);
    EXPECT_EQ(store.recoverable_snapshot().value(), first);

    // A manual snapshot leaves the head alone.
    auto manual = store.stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Manual,
                                                     .edit_revision = 43,
                                                     .metadata = {},
                                                     .tracks = {track("voice-9", 1, "x")}});
    ASSERT_TRUE(manual.has_value());
    EXPECT_EQ(head(store, "autosave_snapshot_id"), first->id);
    EXPECT_EQ(head(store, "committed_snapshot_id"), std::nullopt);

    // A definition that the snapshot does not hold disappears on commit.
    ASSERT_TRUE(store.put_track_definition("voice-7", 1, "old").has_value());
    ASSERT_TRUE(store.connection().execute("INSERT INTO metadata VALUES ('kept', 'yes')").has_value());
    auto committed = store.commit_snapshot(first->id);
    ASSERT_TRUE(committed.has_value()) << committed.error().message();
    // The commit returns the snapshot as it was staged; its parent, time and hash are not
    // rewritten.
    EXPECT_EQ(committed, first);
    EXPECT_EQ(head(store, "committed_snapshot_id"), first->id);
    EXPECT_EQ(head(store, "autosave_snapshot_id"), std::nullopt);
    EXPECT_EQ(store.recoverable_snapshot().value(), std::nullopt);
    EXPECT_EQ(store.committed_snapshot().value(), first);
    EXPECT_EQ(store.track_definitions().value(), first->tracks);
    EXPECT_EQ(store.track_definition("voice-7").error().message(), "artifact not found: track `voice-7`");
    // The edit revision wins over the snapshot's own pair; other keys stay.
    EXPECT_EQ(store.revision().value(), 42u);
    EXPECT_EQ(store.metadata("score_name").value(), "Song");
    EXPECT_EQ(store.metadata("kept").value(), "yes");

    // The next snapshot has the committed one as parent.
    auto next = store.stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Autosave,
                                                   .edit_revision = 50,
                                                   .metadata = {},
                                                   .tracks = {track("voice-1", 6, "(c)")}});
    ASSERT_TRUE(next.has_value());
    // The parent comes from the committed head, so it is `first` and not the manual snapshot,
    // although that was staged more recently.
    EXPECT_EQ(next->parent, first->id);
    EXPECT_EQ(store.recoverable_snapshot().value(), next);

    // Committing the same snapshot again repeats the copy and clears autosave.
    ASSERT_TRUE(store.commit_snapshot(first->id).has_value());
    EXPECT_EQ(head(store, "autosave_snapshot_id"), std::nullopt);
    EXPECT_EQ(store.track_definitions()->size(), 3u);
}

TEST(Snapshots, RefusalsLeaveNothingBehind) {
    ProjectStore store = open_memory();
    // A default draft has no tracks and is refused with Invalid, in contrast to the duplicate
    // below, which gets as far as the database and fails there.
    auto empty = store.stage_snapshot(SnapshotDraft{});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(),
              "invalid project data: project snapshot must contain at least one track definition");

    // Duplicate track ids break the primary key: Sql, rolled back.
    auto duplicate =
        store.stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Autosave,
                                           .edit_revision = 1,
                                           .metadata = {{"k", "1"}},
                                           .tracks = {track("voice-1", 1, "a"), track("voice-1", 2, "b")}});
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error().kind, StoreError::Kind::Sql);
    // Counts cannot be negative, so a sum of 0 proves that all three tables are empty. The
    // metadata pair `k` is in the draft so that a partial write would leave something to be
    // counted.
    auto st =
        store.connection().prepare("SELECT (SELECT count(*) FROM project_snapshot) + (SELECT count(*) FROM "
                                   "snapshot_metadata) + (SELECT count(*) FROM snapshot_track_def)");
    ASSERT_TRUE(st.has_value() && st->step().value());
    EXPECT_EQ(st->column_i64(0).value(), 0);
    // A stepped SELECT stays active until it is reset; ending it here keeps it from holding a read
    // open across the statements that follow.
    st->reset();
    EXPECT_EQ(head(store, "autosave_snapshot_id"), std::nullopt);

    EXPECT_EQ(store.commit_snapshot(99).error().message(), "artifact not found: snapshot `99`");
    EXPECT_EQ(store.snapshot(99).error().message(), "artifact not found: snapshot `99`");
    // Inserts a snapshot row with no track rows, which staging refuses to create. Commit then
    // reports id 5 as incomplete but 99 as not found, while `snapshot` answers not found for both.
    ASSERT_TRUE(store.connection()
                    .execute("INSERT INTO project_snapshot VALUES (5, NULL, 'manual', 1, 'h', 0, 0)")
                    .has_value());
    EXPECT_EQ(store.commit_snapshot(5).error().message(), "invalid project data: snapshot `5` is incomplete");
    EXPECT_EQ(store.snapshot(5).error().message(), "artifact not found: snapshot `5`");

    // The column is named by text, and a name that is not accepted is Invalid rather than Sql: it
    // is turned down by the store itself and not by SQLite's parser.
    EXPECT_EQ(store.head_snapshot_id("singleton").error(),
              StoreError::invalid("invalid project head column"));
    EXPECT_EQ(store.head_snapshot_id("committed_snapshot_id; DROP TABLE metadata").error().kind,
              StoreError::Kind::Invalid);

    // Without its head row a project cannot stage, and the head reads fail.
    ASSERT_TRUE(store.connection().execute("DELETE FROM project_head").has_value());
    EXPECT_EQ(store.head_snapshot_id("autosave_snapshot_id").error().kind, StoreError::Kind::Sql);
    auto headless = store.stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Autosave,
                                                       .edit_revision = 1,
                                                       .metadata = {},
                                                       .tracks = {track("voice-1", 1, "a")}});
    ASSERT_FALSE(headless.has_value());
    EXPECT_EQ(headless.error().kind, StoreError::Kind::Sql);
}

TEST(SnapshotKindText, OnlyTheTwoExactWords) {
    EXPECT_EQ(parse_snapshot_kind("autosave").value(), SnapshotKind::Autosave);
    EXPECT_EQ(parse_snapshot_kind("manual").value(), SnapshotKind::Manual);
    // Covers wrong case, a leading space, no text and a mere prefix. The message repeats the input
    // unchanged between backquotes, so the space stays visible.
    for (const char* text : {"Manual", " manual", "", "auto"}) {
        EXPECT_EQ(parse_snapshot_kind(text).error(),
                  StoreError::invalid(std::string("unknown snapshot kind `") + text + "`"));
    }
    EXPECT_EQ(snapshot_kind_text(SnapshotKind::Autosave), "autosave");
    EXPECT_EQ(snapshot_kind_text(SnapshotKind::Manual), "manual");
}

TEST(TrackDefinitions, PutReplacesTheRowWithTheTextsDigest) {
    ProjectStore store = open_memory();
    // Both calls use the same id and revision 7 and differ only in text, so the row is replaced
    // even though the revision has not moved forward. The digest is computed by the store, as the
    // caller passes none.
    auto first = store.put_track_definition("voice-1", 7, "(gain:1.0)");
    ASSERT_TRUE(first.has_value());
    auto second = store.put_track_definition("voice-1", 7, "(gain:0.5)");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->definition_hash, b3sum("(gain:0.5)"));
    auto rows = store.track_definitions();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front(), *second);
    EXPECT_EQ(store.track_definition("voice-1").value(), *second);
}

TEST(TrackDefinitions, ColumnsOfTheWrongKindOrRangeAreSqlErrors) {
    ProjectStore store = open_memory();
    // A revision above the signed 64-bit range cannot be written.
    auto too_big = store.put_track_definition("voice-1", 9223372036854775808u, "x");
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().kind, StoreError::Kind::Sql);
    ASSERT_TRUE(store.put_track_definition("voice-1", 9223372036854775807u, "x").has_value());
    EXPECT_EQ(store.track_definition("voice-1")->revision, 9223372036854775807u);

    struct Case {
        const char* values; // a row of track_def
    };
    const Case cases[] = {
        {"('voice-2', -1, 'h', 'r')"},      // negative revision
        {"('voice-2', 'three', 'h', 'r')"}, // revision stored as text (no integer to convert to)
        {"('voice-2', 3.5, 'h', 'r')"},     // revision stored as a real
        {"('voice-2', 3, 'h', x'2829')"},   // definition as a blob
        {"('voice-2', 3, x'07', 'r')"},     // hash as a blob
    };
    // The valid `voice-1` row stays in the table throughout. When `track_definitions` fails, that
    // shows one unreadable row failing the whole list instead of being dropped from it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // The previous case's row has the same track id, so it has to go before the next insert
        // can succeed.
        ASSERT_TRUE(
            store.connection().execute("DELETE FROM track_def WHERE track_id = 'voice-2'").has_value());
        ASSERT_TRUE(
            store.connection().execute(std::string("INSERT INTO track_def VALUES ") + c.values).has_value());
        auto one = store.track_definition("voice-2");
        ASSERT_FALSE(one.has_value());
        EXPECT_EQ(one.error().kind, StoreError::Kind::Sql);
        auto all = store.track_definitions();
        ASSERT_FALSE(all.has_value());
        EXPECT_EQ(all.error().kind, StoreError::Kind::Sql);
    }
    // Relies on the loop's last case still being stored, the one whose hash is a blob; reordering
    // the cases would change this message. Columns count from 0: track id, revision, then
    // `definition_hash` at index 2.
    auto one = store.track_definition("voice-2");
    EXPECT_EQ(one.error().message(),
              "SQLite project error: invalid column type BLOB at index 2 (`definition_hash`), expected TEXT");
}

TEST(Snapshots, StoredSnapshotWithAForeignKindIsInvalid) {
    ProjectStore store = open_memory();
    auto staged = store.stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Manual,
                                                     .edit_revision = 1,
                                                     .metadata = {},
                                                     .tracks = {track("voice-1", 1, "a")}});
    ASSERT_TRUE(staged.has_value());
    // The CHECK constraint guards the column; a file written without it could
    // hold anything.
    ASSERT_TRUE(store.connection().execute("PRAGMA ignore_check_constraints = ON").has_value());
    ASSERT_TRUE(store.connection().execute("UPDATE project_snapshot SET kind = 'Manual'").has_value());
    EXPECT_EQ(store.snapshot(staged->id).error(), StoreError::invalid("unknown snapshot kind `Manual`"));
    // The kind is put back to a valid word in the same statement, so the negative revision is the
    // one thing left wrong. It is an Sql error, like any column out of range, whereas an unknown
    // kind is Invalid.
    ASSERT_TRUE(store.connection()
                    .execute("UPDATE project_snapshot SET kind = 'manual', edit_revision = -5")
                    .has_value());
    EXPECT_EQ(store.snapshot(staged->id).error().kind, StoreError::Kind::Sql);
}

// A separate suite because gtest does not allow TEST and TEST_F, with their different fixtures, to
// share one suite name, and `Snapshots` already uses TEST.
class SnapshotFileTest : public store_test::ScratchTest {};

TEST_F(SnapshotFileTest, WorkOnAFileAndSurviveReopening) {
    const auto path = dir_ / "p.velmora";
    // Declared outside the block so that the id outlives the first store. The block's end destroys
    // that store, so the second open has to read everything from the file.
    std::int64_t id = 0;
    {
        auto store = ProjectStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        auto staged = store->stage_snapshot(SnapshotDraft{.kind = SnapshotKind::Autosave,
                                                          .edit_revision = 3,
                                                          .metadata = {{"score_name", "x"}},
                                                          .tracks = {track("__score__", 3, "S")}});
        ASSERT_TRUE(staged.has_value());
        id = staged->id;
    }
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value());
    auto recovered = store->recoverable_snapshot();
    // The outer check is for a failed read, the inner one for a head that points to no snapshot;
    // both must hold before the double dereference below.
    ASSERT_TRUE(recovered.has_value() && recovered->has_value());
    EXPECT_EQ((*recovered)->id, id);
    EXPECT_EQ(test_support::sqlite3(path, "PRAGMA foreign_key_check").out, "");
}

// Frames in the write-ahead log after a passive checkpoint; with no other
// connection the checkpoint copies them all, so the next transaction writes
// the log from its start and this then counts that transaction's pages.
std::int64_t wal_frames(ProjectStore& store) {
    auto st = store.connection().prepare("PRAGMA wal_checkpoint(PASSIVE)");
    EXPECT_TRUE(st.has_value());
    EXPECT_TRUE(st->step().value_or(false));
    return st->column_i64(1).value_or(-1);
}

// A commit makes the current rows the snapshot's, but writes only the rows
// that differ: two large definitions that stay as they were cost no page of
// the log, one that changes costs its own pages, one left out is deleted.
TEST_F(SnapshotFileTest, ACommitWritesOnlyTheTrackRowsThatChange) {
    auto store = ProjectStore::open(dir_ / "p.velmora").value();
    // Each text spans about 30 pages of 4 KiB.
    const auto text = [](char letter) { return "(ron:\"" + std::string(120000, letter) + "\")"; };
    const auto commit = [&](std::vector<TrackDefinition> tracks, std::uint64_t revision) {
        // Staging writes the full texts too, and those pages must not be counted. The `wal_frames`
        // call between staging and commit therefore empties the count, and the one at the end sees
        // just the commit's pages. Reading the definitions in between adds none.
        auto staged = store.stage_snapshot(SnapshotDraft{
            .kind = SnapshotKind::Manual, .edit_revision = revision, .metadata = {}, .tracks = tracks});
        EXPECT_TRUE(staged.has_value()) << staged.error().message();
        (void)wal_frames(store);
        auto committed = store.commit_snapshot(staged->id);
        EXPECT_TRUE(committed.has_value()) << committed.error().message();
        EXPECT_EQ(store.track_definitions().value(), committed->tracks);
        return wal_frames(store);
    };
    // Integer division gives 29, the number of full pages that one text of 120008 bytes is sure to
    // fill. It works as an upper bound when no text changes and as a lower bound when one does.
    const std::int64_t pages_of_a_text = 120000 / 4096;
    (void)commit(
        {track("__score__", 1, "S1"), track("voice-1", 1, text('a')), track("voice-2", 1, text('b'))}, 1);

    // The small `__score__` row changes, so the commit does have something to write, but both
    // large rows are identical to the current ones. Rewriting even one of them would take 29 pages
    // or more.
    const std::int64_t unchanged = commit(
        {track("__score__", 2, "S2"), track("voice-1", 1, text('a')), track("voice-2", 1, text('b'))}, 2);
    EXPECT_LT(unchanged, pages_of_a_text);

    // `voice-2` gets a new text as well as a new revision, so its pages have to pass through the
    // log.
    const std::int64_t one_changed = commit(
        {track("__score__", 3, "S3"), track("voice-1", 1, text('a')), track("voice-2", 3, text('c'))}, 3);
    EXPECT_GE(one_changed, pages_of_a_text);

    (void)commit({track("__score__", 4, "S4"), track("voice-2", 3, text('c'))}, 4);
    // `voice-1` was left out of the last snapshot and is gone, while `voice-2` keeps revision 3
    // although the snapshot's edit revision was 4: track revisions are copied from the
    // definitions, not derived from the commit.
    EXPECT_EQ(test_support::sqlite3(dir_ / "p.velmora",
                                    "SELECT track_id, revision FROM track_def ORDER BY track_id")
                  .out,
              "__score__|4\nvoice-2|3\n");
}

} // namespace
} // namespace project_store
