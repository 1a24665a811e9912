// Opening, creating and migrating project files, checked with the sqlite3 tool.

#include "base/numeric.h"
#include "project_store/project_store.h"
#include "project_store/schema.h"

#include "project_store/tests/hex_text.h"
#include "project_store/tests/hostile_schemas.h"
#include "project_store/tests/store_fixture.h"
#include "test_support/build_paths.h"
#include "test_support/file_writes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <sys/stat.h>

namespace project_store {
namespace {

using test_support::read_file;
using test_support::sqlite3;
using test_support::write_file;

// Drives ProjectStore::open with new, older, foreign, hostile and damaged files, then checks what
// it left behind with the separate sqlite3 tool, so that the store is not the only witness to its
// own writes. A typical test prepares a file under dir_, opens it, compares the value or the
// StoreError, and reads the file back. Refusals are checked twice: by the exact error, and by the
// file still holding what it held before. Stores are often kept in an inner block, because closing
// one settles the files beside the database before the next check. The tests at the end need no
// file and use an in-memory project or plain error values.
class ProjectFileTest : public store_test::ScratchTest {};

// Two layers are unwrapped here: the outer result fails when the query fails, the inner optional
// is empty when the key has no row. Checks are EXPECT because ASSERT needs a function returning
// void; a missing key therefore records a failure and reads as an empty string.
std::string expect_metadata(ProjectStore& store, const char* key) {
    auto value = store.metadata(key);
    EXPECT_TRUE(value.has_value()) << value.error().message();
    EXPECT_TRUE(value->has_value()) << key;
    return value->value_or("");
}

TEST_F(ProjectFileTest, NewFileHasExactSchemaWalJournalAndInitialRows) {
    // Neither "a" nor "b" exists yet, so open has to make the parent folders as well as the file.
    const auto path = dir_ / "a" / "b" / "new.velmora";
    {
        // The store lives only in this block, so its connection is closed before the sqlite3 tool
        // looks at the file.
        auto store = ProjectStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        EXPECT_EQ(store->path(), path);
        EXPECT_EQ(expect_metadata(*store, "schema_version"), "3");
        EXPECT_EQ(expect_metadata(*store, "project_revision"), "0");
        // The id is random, so only its shape can be checked: 36 characters, a 4 at index 14 and
        // one of 8, 9, a or b at index 19.
        EXPECT_TRUE(store_test::is_uuid_v4(expect_metadata(*store, "project_id")));
        auto revision = store->revision();
        ASSERT_TRUE(revision.has_value());
        EXPECT_EQ(*revision, 0u);
        auto missing = store->metadata("no such key");
        ASSERT_TRUE(missing.has_value());
        // An unknown key is a success holding nothing, not an error.
        EXPECT_FALSE(missing->has_value());
    }
    const auto schema = sqlite3(path, ".schema");
    EXPECT_EQ(schema.status, 0);
    // The comparison is byte for byte, spacing inside the CREATE statements included. A change to
    // the schema text needs the same change in schema_v3.sql.
    EXPECT_EQ(schema.out, read_file(VELMORA_SOURCE_DIR "/libs/project_store/tests/data/schema_v3.sql"));
    // WAL mode is recorded in the database file itself, which is why a different process can see
    // it after the store has closed.
    EXPECT_EQ(sqlite3(path, "PRAGMA journal_mode").out, "wal\n");
    EXPECT_EQ(sqlite3(path, "PRAGMA integrity_check").out, "ok\n");
    // quote() prints a NULL as the word NULL; without it the tool would print nothing, and a NULL
    // could not be told from an empty string.
    EXPECT_EQ(sqlite3(path, "SELECT singleton, quote(committed_snapshot_id), quote(autosave_snapshot_id) "
                            "FROM project_head")
                  .out,
              "1|NULL|NULL\n");
    // Listing the keys, rather than looking each one up, also catches a row that should not be
    // there.
    EXPECT_EQ(sqlite3(path, "SELECT key FROM metadata ORDER BY key").out,
              "project_id\nproject_revision\nschema_version\n");
    // No copy is taken of a file that did not exist.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        EXPECT_EQ(entry.path().string().find(".bak"), std::string::npos) << entry.path();
    }
}

TEST_F(ProjectFileTest, ReopeningKeepsIdentityAndRevision) {
    const auto path = dir_ / "song.velmora";
    std::string id;
    {
        auto store = ProjectStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        id = expect_metadata(*store, "project_id");
    }
    // Both numbers get a leading plus sign, which the store's parser accepts. They then part ways:
    // opening writes schema_version back as plain "3", but leaves project_revision exactly as
    // stored.
    ASSERT_EQ(sqlite3(path, "UPDATE metadata SET value = '+17' WHERE key = 'project_revision'; "
                            "UPDATE metadata SET value = '+3' WHERE key = 'schema_version'")
                  .status,
              0);
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(expect_metadata(*store, "project_id"), id);
    EXPECT_EQ(expect_metadata(*store, "schema_version"), "3"); // written again
    EXPECT_EQ(expect_metadata(*store, "project_revision"), "+17");
    // The text stays "+17" while the parsed revision is 17, so reading does not normalise the row.
    EXPECT_EQ(store->revision().value(), 17u);
    // Opening a second time must not add another head row.
    EXPECT_EQ(sqlite3(path, "SELECT count(*) FROM project_head").out, "1\n");
}

// An older project as an earlier program left it: a metadata table at the
// given version, one committed definition and a stage-cache table without
// later columns' companions.
void make_old_project(const std::filesystem::path& path, int version) {
    // Version 1 has metadata and track_def; version 2 adds singer_file_hash with one row. Neither
    // has project_head, so the tests take the presence of that table as the sign that a migration
    // ran.
    const std::string sql =
        "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO metadata VALUES ('schema_version', '" +
        std::to_string(version) +
        "'), ('project_id', '0f0e0d0c-0b0a-4908-8706-050403020100'), ('project_revision', '9'), "
        "('score_name', 'Old');"
        "CREATE TABLE track_def (track_id TEXT PRIMARY KEY, revision INTEGER NOT NULL, definition_hash TEXT "
        "NOT "
        "NULL, ron TEXT NOT NULL);"
        "INSERT INTO track_def VALUES ('voice-1', 4, 'h', '()');" +
        std::string(version >= 2
                        ? "CREATE TABLE singer_file_hash (path TEXT PRIMARY KEY, size INTEGER NOT NULL, "
                          "mtime_ns INTEGER NOT NULL, hash TEXT NOT NULL);"
                          "INSERT INTO singer_file_hash VALUES ('/m/t.bin', 1, 2, 'x');"
                        : "");
    ASSERT_EQ(sqlite3(path, sql).status, 0);
}

// The parameter is the schema version the old file starts from.
class MigrationTest : public ProjectFileTest, public ::testing::WithParamInterface<int> {};

// The order matters: the project is migrated first, its objects are compared with those of a new
// project, and only then is the copy checked to still show the old state.
TEST_P(MigrationTest, OlderFileIsCopiedOnceThenMigrated) {
    const int version = GetParam();
    const auto path = dir_ / "song.velmora";
    make_old_project(path, version);
    // For version 1 this gives song.velmora.pre-v1.bak: the suffix follows the whole file name,
    // extension included.
    const auto copy = dir_ / ("song.velmora.pre-v" + std::to_string(version) + ".bak");
    {
        auto store = ProjectStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        EXPECT_EQ(expect_metadata(*store, "schema_version"), "3");
        EXPECT_EQ(expect_metadata(*store, "project_id"), "0f0e0d0c-0b0a-4908-8706-050403020100");
        // The 9 comes from the old file; migrating must not start the revision again at 0.
        EXPECT_EQ(store->revision().value(), 9u);
        auto definition = store->track_definition("voice-1");
        ASSERT_TRUE(definition.has_value()) << definition.error().message();
        EXPECT_EQ(definition->ron, "()");
    }
    // Every table and index is there; the tables the old file had keep
    // their own declarations.
    const std::string objects =
        "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name";
    // A new project serves as the reference, so this check needs no list of its own when the
    // schema grows. Only types and names are compared, and names starting with sqlite_ are left
    // out because SQLite makes those itself.
    auto fresh = ProjectStore::open(dir_ / "fresh.velmora");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(sqlite3(path, objects).out, sqlite3(dir_ / "fresh.velmora", objects).out);
    EXPECT_EQ(sqlite3(path, "PRAGMA integrity_check").out, "ok\n");

    // The copy is the database as it was before migrating.
    ASSERT_TRUE(std::filesystem::is_regular_file(copy));
    // A write-ahead log beside the copy would mean that part of its content lay outside the file,
    // and moving the .bak alone would lose it.
    EXPECT_FALSE(std::filesystem::exists(copy.string() + "-wal"));
    EXPECT_EQ(sqlite3(copy, "PRAGMA integrity_check").out, "ok\n");
    EXPECT_EQ(sqlite3(copy, "SELECT value FROM metadata WHERE key = 'schema_version'").out,
              std::to_string(version) + "\n");
    // The old file had no project_head, so finding it here would mean that the copy was taken
    // after the migration had begun.
    EXPECT_EQ(sqlite3(copy, "SELECT name FROM sqlite_master WHERE name = 'project_head'").out, "");
    EXPECT_EQ(sqlite3(copy, "SELECT ron FROM track_def").out, "()\n");

    // It is never overwritten: not by a later open, not by a second old file.
    const auto before = read_file(copy);
    // The project is at version 3 by now, so this open has nothing to migrate and must leave the
    // copy byte for byte the same.
    auto again = ProjectStore::open(path);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(read_file(copy), before);
}

// These are the versions below the current 3. When the schema version is raised, the version left
// behind belongs in this list, and make_old_project has to be able to build it.
INSTANTIATE_TEST_SUITE_P(Versions, MigrationTest, ::testing::Values(1, 2));

TEST_F(ProjectFileTest, EarlierCopyOfTheSameNameIsKept) {
    const auto path = dir_ / "song.velmora";
    make_old_project(path, 2);
    const auto copy = dir_ / "song.velmora.pre-v2.bak";
    // The text is not even a database, so its survival shows that a file already holding the name
    // is kept whatever it contains. The open still succeeds and migrates, without a new copy.
    write_file(copy, "left from earlier");
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(read_file(copy), "left from earlier");
    EXPECT_EQ(expect_metadata(*store, "schema_version"), "3");
}

TEST_F(ProjectFileTest, FailedCopyLeavesTheProjectUnmigrated) {
    const auto path = dir_ / "song.velmora";
    make_old_project(path, 1);
    // A folder where the copy would go: the copy cannot be put there.
    std::filesystem::create_directory(dir_ / "song.velmora.pre-v1.bak");
    auto store = ProjectStore::open(path);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::Io);
    // Unlike a regular file under that name, which is kept and lets the migration go on, a folder
    // there makes the open fail with the system's own error code.
    EXPECT_EQ(store.error().io_error.code, EISDIR);
    // The version and the missing project_head together show that no step of the migration ran:
    // the copy comes first, and its failure ends the open.
    EXPECT_EQ(sqlite3(path, "SELECT value FROM metadata WHERE key = 'schema_version'").out, "1\n");
    EXPECT_EQ(sqlite3(path, "SELECT count(*) FROM sqlite_master WHERE name = 'project_head'").out, "0\n");
}

// A copy that fails half-way (the file-size limit stands for a full disk)
// leaves no file under the copy's name, so that the next open takes the copy
// again instead of keeping the broken one.
TEST_F(ProjectFileTest, ACopyCutShortIsTakenAgainByTheNextOpen) {
    const auto path = dir_ / "song.velmora";
    make_old_project(path, 1);
    // Larger than the limit below; the project's own writes on opening stay
    // within it.
    ASSERT_EQ(sqlite3(path, "INSERT INTO metadata VALUES ('padding', printf('%.*c', 400000, 'x'))").status,
              0);
    const auto copy = dir_ / "song.velmora.pre-v1.bak";
    {
        // The limit is 65,536 bytes and the padding alone is 400,000, so the copy cannot be
        // completed. The limit is held only in this block, because the open further down must
        // write the whole copy.
        const test_support::FileSizeLimit limit(64 * 1024);
        auto store = ProjectStore::open(path);
        ASSERT_FALSE(store.has_value());
    }
    // symlink_status looks at the name itself without following a link, so even a dangling link
    // under the copy's name would count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy)));
    EXPECT_EQ(sqlite3(path, "SELECT value FROM metadata WHERE key = 'schema_version'").out, "1\n");
    // The copy is built under a temporary name first, so a failed attempt must not leave a hidden
    // file in the folder either.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }

    // With the name free again, this open takes a complete copy. Had the cut-off file stayed
    // there, it would have been kept as an earlier copy.
    auto store = ProjectStore::open(path);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(sqlite3(copy, "PRAGMA integrity_check").out, "ok\n");
    EXPECT_EQ(sqlite3(copy, "SELECT value FROM metadata WHERE key = 'schema_version'").out, "1\n");
    EXPECT_EQ(sqlite3(copy, "SELECT ron FROM track_def").out, "()\n");
}

TEST_F(ProjectFileTest, FilesWithoutVersionGetTheSchemaAndNoCopy) {
    struct Case {
        const char* name;
        const char* sql; // run with the sqlite3 tool first; empty: an empty file
    };
    const Case cases[] = {
        {"empty.velmora", ""},
        {"no_version.velmora", "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / c.name;
        if (*c.sql == '\0') {
            write_file(path, "");
        } else {
            ASSERT_EQ(sqlite3(path, c.sql).status, 0);
        }
        // A metadata table without a schema_version row counts as a project not yet set up, not as
        // an old one: it gets the current schema and there is no earlier version to preserve.
        auto store = ProjectStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        EXPECT_EQ(expect_metadata(*store, "schema_version"), "3");
        EXPECT_EQ(sqlite3(path, "PRAGMA integrity_check").out, "ok\n");
    }
    // Each store was closed at the end of its turn in the loop. A copy would show here as .bak,
    // and a leftover log as the extension .velmora-wal.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().extension(), ".velmora") << entry.path();
    }
}

// The names of the files in `dir` and their contents.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& dir) {
    // A map sorts by name, so two listings compare equal whatever order the folder is read in, and
    // a file added, removed or changed makes them differ.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

// A project file that holds a trigger, a view or a table or index the store
// does not make is refused before anything in the folder changes: no
// trigger fires, no journal mode or migration is written, no copy is taken.
TEST_F(ProjectFileTest, SchemasHoldingWhatTheStoreDoesNotMakeAreRefusedUntouched) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    for (const store_test::HostileSchema& c : store_test::kHostileSchemas) {
        SCOPED_TRACE(c.name);
        const auto dir = dir_ / "hostile";
        // Each case starts without the folder; the store that make_hostile_project opens creates
        // it again.
        std::filesystem::remove_all(dir);
        const auto path = dir / "song.velmora";
        store_test::make_hostile_project(path, c.sql);
        const auto before = folder_contents(dir);
        // One entry means that the database stands alone, with no -wal or -shm file beside it. If
        // opening then creates one, the comparison below fails.
        ASSERT_EQ(before.size(), 1u);

        {
            auto store = ProjectStore::open(path);
            EXPECT_FALSE(store.has_value());
            if (!store) {
                EXPECT_EQ(store.error(), StoreError::invalid(c.refusal));
                EXPECT_EQ(store.error().message(), std::string("invalid project data: ") + c.refusal);
            }
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole binary files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(folder_contents(dir) == before) << "the folder changed";
        // This has to come after the folder comparison, because the sqlite3 tool can itself create
        // files beside a WAL database when it reads one.
        EXPECT_EQ(store_test::fired_rows(path), "0\n");
    }
}

TEST_F(ProjectFileTest, OtherDatabasesAreRefusedUntouched) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    const auto path = dir_ / "foreign.velmora";
    // The only table is one that the store does not make, so this file is refused, while a file
    // holding just an empty metadata table is accepted as a new project.
    ASSERT_EQ(sqlite3(path, "CREATE TABLE other (x INTEGER); INSERT INTO other VALUES (5);").status, 0);
    const auto before = read_file(path);
    auto store = ProjectStore::open(path);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), StoreError::invalid("table `other` is not part of a project's schema"));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(sqlite3(path, "SELECT name FROM sqlite_master").out, "other\n");
}

// Every connection of the store, to a file or in memory, distrusts the SQL a
// schema holds and refuses to edit the schema table directly.
TEST_F(ProjectFileTest, ConnectionsDistrustSchemaSql) {
    auto file = ProjectStore::open(dir_ / "song.velmora");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    auto memory = ProjectStore::open_in_memory();
    ASSERT_TRUE(memory.has_value()) << memory.error().message();
    for (ProjectStore* store : {&*file, &*memory}) {
        SCOPED_TRACE(store->path().string());
        // trusted_schema belongs to a connection and not to the file, so it has to be asked
        // through the store's own connection; the sqlite3 tool would report its own setting. The
        // value 0 means off.
        auto trusted = store->connection().prepare("PRAGMA trusted_schema");
        ASSERT_TRUE(trusted.has_value());
        ASSERT_TRUE(trusted->step().value());
        EXPECT_EQ(trusted->column_i64(0).value(), 0);

        auto edited = store->connection().execute(
            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = sql WHERE name = 'metadata'");
        ASSERT_FALSE(edited.has_value());
        EXPECT_EQ(edited.error().message, "table sqlite_master may not be modified");
    }
}

TEST_F(ProjectFileTest, UnreadableOrNewerVersionsAreRefusedUntouched) {
    struct Case {
        const char* stored;
        StoreError expected;
    };
    // The limits of a 32-bit unsigned number separate the two kinds of error: 4294967295 still
    // parses and is refused as newer than 3, while 4294967296 does not fit and is invalid text. A
    // leading space is invalid too, although " 2" would otherwise name an older version.
    const Case cases[] = {
        {"4", StoreError::unsupported_schema(4, 3)},
        {"4294967295", StoreError::unsupported_schema(4294967295u, 3)},
        {"abc", StoreError::invalid("invalid schema_version `abc`")},
        {"-1", StoreError::invalid("invalid schema_version `-1`")},
        {" 2", StoreError::invalid("invalid schema_version ` 2`")},
        {"4294967296", StoreError::invalid("invalid schema_version `4294967296`")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto path = dir_ / "future.velmora";
        // The same path serves each case, and CREATE TABLE would fail on the file left by the
        // previous one.
        std::filesystem::remove(path);
        ASSERT_EQ(
            sqlite3(path, std::string("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                      "INSERT INTO metadata VALUES ('schema_version', '") +
                              c.stored + "');")
                .status,
            0);
        auto store = ProjectStore::open(path);
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error(), c.expected);
        // Nothing was migrated.
        EXPECT_EQ(sqlite3(path, "SELECT count(*) FROM sqlite_master WHERE name = 'project_head'").out, "0\n");
    }
    const auto path = dir_ / "v4.velmora";
    ASSERT_EQ(sqlite3(path, "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                            "INSERT INTO metadata VALUES ('schema_version', '4');")
                  .status,
              0);
    EXPECT_EQ(ProjectStore::open(path).error().message(),
              "project schema v4 is newer than this beta supports (v3)");
    // A newer project is refused before the copying step, so no .bak appears under the name it
    // would have had.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "v4.velmora.pre-v4.bak"));
}

TEST_F(ProjectFileTest, FailuresToOpenAreSqlOrIo) {
    // Not a database.
    const auto garbage = dir_ / "garbage.velmora";
    // The content must not be empty, since an empty file is accepted as a new project.
    write_file(garbage, std::string(4096, 'x'));
    auto store = ProjectStore::open(garbage);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::Sql);
    EXPECT_EQ(store.error().message(), "SQLite project error: file is not a database");
    // cause() gives SQLite's own text without the prefix that message() adds.
    EXPECT_EQ(store.error().cause(), "file is not a database");

    // A parent that is a file.
    write_file(dir_ / "plain", "");
    // The parent folder cannot be made because a regular file holds its name, so the failure comes
    // from the file system and not from SQLite.
    store = ProjectStore::open(dir_ / "plain" / "x.velmora");
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::Io);

    // What is no file: a named pipe (no open waits for its writer), a link
    // to a device (never read or written as a database).
    ASSERT_EQ(::mkfifo((dir_ / "pipe.velmora").c_str(), 0600), 0);
    // The expected message names a character device, so the check looks at what the link leads to
    // and not at the link.
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.velmora");
    for (const auto& [name, message] :
         {std::pair{"pipe.velmora", "project I/O error: file is not a regular file but a named pipe"},
          std::pair{"zero.velmora",
                    "project I/O error: file is not a regular file but a character device"}}) {
        store = ProjectStore::open(dir_ / name);
        ASSERT_FALSE(store.has_value()) << name;
        EXPECT_EQ(store.error().kind, StoreError::Kind::Io) << name;
        EXPECT_EQ(store.error().message(), message);
    }

    // A NUL byte in the path, in the file's name or in a folder still to be
    // made: refused before any folder is created.
    for (const std::string& path : {std::string("bad\0name.velmora", 16),
                                    (dir_ / "made").string() + std::string("\0cut/sub/x.velmora", 18)}) {
        // The strings are built with explicit lengths, 16 and 18 bytes, so that the NUL stays
        // inside them; without a length they would end just before it.
        SCOPED_TRACE(path);
        store = ProjectStore::open(path);
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error().kind, StoreError::Kind::Sql);
        EXPECT_EQ(store.error().message(), "SQLite project error: file path contains a NUL byte");
    }
    // A path cut at its NUL would have ended in "made", so nothing may exist under that name.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "made"));
}

// A path below `folder` of `length` bytes in all (folder included), made
// of names of at most 200 bytes; its folders are made.
std::filesystem::path path_of_length(const std::filesystem::path& folder, std::size_t length) {
    // One byte goes to the separator after `folder`, and each 200-byte folder name uses 201 with
    // its own. For a folder of 100 bytes and a length of 534, left goes 433, 232, 31: two folders,
    // then 23 letters and the 8 bytes of ".velmora". The length must exceed the folder's by at
    // least 9, because the subtractions are unsigned.
    std::filesystem::path path = folder;
    std::size_t left = length - folder.native().size() - 1;
    // Stopping at 221 keeps the last name long enough for its extension once the loop has run, and
    // short enough to take the copy's 11-byte suffix within the 255 bytes Linux allows for a name.
    while (left > 200 + 1 + 20) {
        path /= std::string(200, 'd');
        left -= 201;
    }
    std::filesystem::create_directories(path);
    return path / (std::string(left - 8, 'f') + ".velmora");
}

// SQLite opens a database only when its full path leaves room for the
// rollback journal's name within its limit of 512 bytes: 504 bytes at most.
// A longer path (Linux takes 4,095) fails with its length and the limit
// named, not as a missing folder would; so does the path a link resolves
// to, and the copy an older project's migration makes beside it.
TEST_F(ProjectFileTest, PathsLongerThanTheProjectFilesLimitAreRefusedNamingTheLimit) {
    // The limit applies to the resolved path, so the lengths must be counted from a folder without
    // links in it.
    const std::filesystem::path folder = std::filesystem::canonical(dir_);
    const auto too_long = [](std::size_t length) {
        return fmt::format(
            "SQLite project error: the file's path is {} bytes long, longer than the 504 bytes "
            "a project file's path can have",
            length);
    };
    // This keeps the unsigned subtractions in path_of_length from wrapping for the lengths used
    // below.
    ASSERT_LT(folder.native().size(), 200u);
    {
        const auto longest = path_of_length(folder / "a", 504);
        ASSERT_EQ(longest.native().size(), 504u);
        auto store = ProjectStore::open(longest);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        EXPECT_EQ(sqlite3(longest, "SELECT value FROM metadata WHERE key = 'schema_version'").out, "3\n");
    }
    // 505 is the first length refused, one byte past the 504 that just opened. The helper has
    // already made the folders, so a missing parent cannot be the reason.
    for (const std::size_t length : {505u, 534u, 1200u}) {
        const auto path = path_of_length(folder / "b", length);
        ASSERT_EQ(path.native().size(), length);
        auto store = ProjectStore::open(path);
        ASSERT_FALSE(store.has_value()) << length;
        EXPECT_EQ(store.error().kind, StoreError::Kind::Sql);
        EXPECT_EQ(store.error().message(), too_long(length));
        EXPECT_FALSE(std::filesystem::exists(path)) << length;
    }

    // A short name through a link to a long folder.
    const auto deep = path_of_length(folder / "c", 534);
    std::filesystem::create_directory_symlink(deep.parent_path(), folder / "l");
    // The path passed in is well under the limit: fewer than 200 bytes of folder, 3 for "/l/" and
    // at most 221 of name. The error still has to name the 534 bytes of the path behind the link.
    auto linked = ProjectStore::open(folder / "l" / deep.filename());
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().message(), too_long(534));

    // An older project whose copy before migrating just fits the limit: the
    // copy, made under a temporary name first, is taken.
    const auto fits = path_of_length(folder / "f", 493);
    make_old_project(fits, 1);
    {
        auto store = ProjectStore::open(fits);
        ASSERT_TRUE(store.has_value()) << store.error().message();
    }
    const std::filesystem::path fitting_copy = fits.string() + ".pre-v1.bak";
    ASSERT_EQ(fitting_copy.native().size(), 504u);
    EXPECT_EQ(sqlite3(fitting_copy, "SELECT value FROM metadata WHERE key = 'schema_version'").out, "1\n");

    // An older project that opens, whose copy before migrating cannot: the
    // copy's 11 more bytes pass the limit.
    const auto old = path_of_length(folder / "e", 500);
    make_old_project(old, 1);
    auto migrated = ProjectStore::open(old);
    ASSERT_FALSE(migrated.has_value());
    EXPECT_EQ(migrated.error().message(), too_long(511));
    // The copy fails before the migration starts, so the project is still at version 1.
    EXPECT_EQ(sqlite3(old, "SELECT value FROM metadata WHERE key = 'schema_version'").out, "1\n");
}

TEST_F(ProjectFileTest, NamesThatLookLikeUrisAreOrdinaryFiles) {
    // Relative to the working folder: "file:x.velmora?mode=ro" must be a file
    // of that name, not a read-only URI of x.velmora.
    const auto previous = std::filesystem::current_path();
    // The name has to be relative: SQLite looks for a URI only in a name that begins with "file:",
    // which an absolute path never does.
    std::filesystem::current_path(dir_);
    {
        // Read as a URI, mode=memory would give a database in memory and no file at all, so the
        // regular file found below shows that the name was taken literally.
        auto store = ProjectStore::open("file:x.velmora?mode=memory");
        ASSERT_TRUE(store.has_value()) << store.error().message();
        EXPECT_EQ(store->path(), "file:x.velmora?mode=memory");
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "file:x.velmora?mode=memory"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.velmora"));
}

TEST(MigrationBackupPath, NamesTheCopyBesideTheFile) {
    struct Case {
        std::string path;
        std::uint32_t version;
        std::string expected;
    };
    // The suffix is added to the full name and does not replace the extension. Where the last part
    // is not valid UTF-8, is ".." or is missing, "project" stands in for it; for ".." and "/" the
    // copy then lies inside that folder.
    const Case cases[] = {
        {"/p/song.velmora", 2, "/p/song.velmora.pre-v2.bak"},
        {"song.velmora", 1, "song.velmora.pre-v1.bak"},
        {"dir/noext", 2, "dir/noext.pre-v2.bak"},
        {"dir/\xff\xfe.velmora", 2, "dir/project.pre-v2.bak"},
        {"dir/..", 1, "dir/../project.pre-v1.bak"},
        {"/", 1, "/project.pre-v1.bak"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectStore::migration_backup_path(c.path, c.version).string(), c.expected) << c.path;
    }
}

TEST_F(ProjectFileTest, RevisionParsesUnsignedDecimalOnly) {
    auto store = ProjectStore::open_in_memory();
    ASSERT_TRUE(store.has_value());
    struct Case {
        const char* stored;
        std::optional<std::uint64_t> expected; // none: Invalid
    };
    // The accepted range is that of an unsigned 64-bit number with an optional plus sign:
    // 18446744073709551615 is the largest value, and one more is invalid and does not wrap to 0.
    const Case cases[] = {
        {"0", 0},  {"42", 42}, {"+2", 2},  {"18446744073709551615", UINT64_MAX}, {"-1", {}},  {"", {}},
        {"+", {}}, {" 1", {}}, {"1 ", {}}, {"18446744073709551616", {}},         {"1.0", {}},
    };
    for (const Case& c : cases) {
        // A new project already has this row and key is the primary key, so a plain INSERT would
        // fail.
        auto st =
            store->connection().prepare("INSERT OR REPLACE INTO metadata VALUES ('project_revision', ?1)");
        ASSERT_TRUE(st.has_value());
        ASSERT_TRUE(st->bind(1, c.stored).has_value());
        ASSERT_TRUE(st->run().has_value());
        auto revision = store->revision();
        if (c.expected) {
            ASSERT_TRUE(revision.has_value()) << c.stored;
            EXPECT_EQ(*revision, *c.expected);
        } else {
            ASSERT_FALSE(revision.has_value()) << c.stored;
            EXPECT_EQ(revision.error().message(),
                      std::string("invalid project data: invalid project_revision `") + c.stored + "`");
        }
    }
    ASSERT_TRUE(
        store->connection().execute("DELETE FROM metadata WHERE key = 'project_revision'").has_value());
    // A missing row is not an error, unlike a row with unreadable text: the revision then counts
    // as 0.
    EXPECT_EQ(store->revision().value(), 0u);
}

TEST(InMemoryProject, HasTheFullSchemaAndRows) {
    auto store = ProjectStore::open_in_memory();
    ASSERT_TRUE(store.has_value()) << store.error().message();
    EXPECT_EQ(store->path(), ":memory:");
    EXPECT_EQ(expect_metadata(*store, "schema_version"), "3");
    EXPECT_EQ(expect_metadata(*store, "project_revision"), "0");
    EXPECT_EQ(expect_metadata(*store, "project_id").size(), 36u);
    // An in-memory database is visible only to its own connection, so the sqlite3 tool cannot be
    // used here.
    auto st =
        store->connection().prepare("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'index') "
                                    "AND name NOT LIKE 'sqlite_%'");
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(st->step().value());
    // This is the count of tables and indexes together, so adding or dropping either in the schema
    // means changing this number.
    EXPECT_EQ(st->column_i64(0).value(), 11);
    // A head that points at no snapshot is a successful answer with nothing in it.
    EXPECT_EQ(store->head_snapshot_id("committed_snapshot_id").value(), std::nullopt);
}

TEST(StoreErrorText, EveryCaseHasItsTemplate) {
    // Code 5 is SQLite's SQLITE_BUSY, but the text is built from the message alone; neither code
    // appears in it.
    EXPECT_EQ(StoreError::sql({.code = 5, .extended_code = 5, .message = "database is locked"}).message(),
              "SQLite project error: database is locked");
    // The system's text for errno 2 is followed by the number, so the code can still be read from
    // the message.
    EXPECT_EQ(StoreError::io(base::io_error_from_errno(2)).message(),
              "project I/O error: No such file or directory (os error 2)");
    EXPECT_EQ(StoreError::ron("1:2: Expected a value").message(), "project RON error: 1:2: Expected a value");
    EXPECT_EQ(StoreError::corrupt("FLAC", "abc", "bad header").message(),
              "corrupt FLAC artifact `abc`: bad header");
    EXPECT_EQ(StoreError::invalid("x").message(), "invalid project data: x");
    EXPECT_EQ(StoreError::unsupported_schema(4, 3).message(),
              "project schema v4 is newer than this beta supports (v3)");
    EXPECT_EQ(StoreError::not_found("track `voice-9`").message(), "artifact not found: track `voice-9`");
    // An Invalid error wraps no lower-level failure, so it has no cause, whereas the SQL error for
    // a file that is not a database does.
    EXPECT_EQ(StoreError::invalid("x").cause(), std::nullopt);
}

} // namespace
} // namespace project_store
