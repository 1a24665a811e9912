// The voice-model bundle fingerprint on real directory trees: the walk, the
// order, links, the per-file hash cache and its transaction.
#include "project_store/fingerprint.h"
#include "project_store/project_store.h"

#include "base/blake3.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace project_store {
namespace {

using store_test::quoted;
using store_test::run;
using store_test::sqlite3_cli;
using store_test::write_file;

namespace fs = std::filesystem;

class Fingerprint : public store_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        bundle_ = dir_ / "bundle";
        fs::create_directories(bundle_);
        auto opened = ProjectStore::open(dir_ / "song.velmora");
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        store_.emplace(std::move(*opened));
    }
    void TearDown() override {
        store_.reset();
        ScratchTest::TearDown();
    }

    std::string fingerprint() {
        auto result = store_->fingerprint_singer_bundle(bundle_);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        return result.value_or("");
    }
    std::string rows() {
        return sqlite3_cli(dir_ / "song.velmora",
                           "SELECT path, size, hash FROM singer_file_hash ORDER BY path")
            .output;
    }
    std::string b3(const fs::path& file) {
        return run("b3sum --no-names " + quoted(file.string())).output.substr(0, 64);
    }
    // The digest of relative paths and file hashes, joined with nothing.
    static std::string expected(const std::vector<std::pair<std::string, std::string>>& files) {
        base::Blake3Hasher hasher;
        for (const auto& [path, hash] : files) {
            hasher.update(path);
            hasher.update(hash);
        }
        return hasher.finalize_hex();
    }
    static void set_mtime(const fs::path& file, std::int64_t seconds, long nanoseconds = 0) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    fs::path bundle_;
    std::optional<ProjectStore> store_;
};

TEST_F(Fingerprint, EmptyBundleIsTheDigestOfNothing) {
    EXPECT_EQ(fingerprint(), base::blake3_hex(""));
}

TEST_F(Fingerprint, FilesAreHashedInComponentOrderUnderTheirRelativePaths) {
    fs::create_directories(bundle_ / "a");
    write_file(bundle_ / "a" / "b", "inside a");
    write_file(bundle_ / "a.b", "beside a");
    write_file(bundle_ / "info.toml", "name = \"x\"\n");
    write_file(bundle_ / ".hidden", "hidden files count too");
    const std::string digest = fingerprint();
    // "a/b" sorts before "a.b" because the component "a" sorts before "a.b".
    EXPECT_EQ(digest, expected({{".hidden", b3(bundle_ / ".hidden")},
                                {"a/b", b3(bundle_ / "a" / "b")},
                                {"a.b", b3(bundle_ / "a.b")},
                                {"info.toml", b3(bundle_ / "info.toml")}}));

    // Each file's row carries the bundle path as given, its size and digest
    // (listed here in SQLite's text order).
    EXPECT_EQ(rows(), (bundle_ / ".hidden").string() + "|22|" + b3(bundle_ / ".hidden") + "\n" +
                          (bundle_ / "a.b").string() + "|8|" + b3(bundle_ / "a.b") + "\n" +
                          (bundle_ / "a" / "b").string() + "|8|" + b3(bundle_ / "a" / "b") + "\n" +
                          (bundle_ / "info.toml").string() + "|11|" + b3(bundle_ / "info.toml") + "\n");
}

TEST_F(Fingerprint, LinksAreFollowedDanglingOnesSkippedAndLoopsEnd) {
    fs::create_directories(bundle_ / "models");
    write_file(bundle_ / "models" / "v.bin", "vocoder");
    write_file(dir_ / "outside.bin", "lives outside the bundle");
    fs::create_symlink(dir_ / "outside.bin", bundle_ / "linked.bin");
    fs::create_symlink(bundle_ / "nowhere", bundle_ / "dangling");
    fs::create_directory_symlink(bundle_, bundle_ / "models" / "loop");
    fs::create_directory_symlink(bundle_ / "models", bundle_ / "again");

    EXPECT_EQ(fingerprint(), expected({{"again/v.bin", b3(bundle_ / "models" / "v.bin")},
                                       {"linked.bin", b3(dir_ / "outside.bin")},
                                       {"models/v.bin", b3(bundle_ / "models" / "v.bin")}}));
}

TEST_F(Fingerprint, TouchingRereadsRenamingChangesTheFingerprint) {
    write_file(bundle_ / "t.bin", "timing model");
    set_mtime(bundle_ / "t.bin", 1'600'000'000, 5);
    const std::string first = fingerprint();
    EXPECT_EQ(sqlite3_cli(dir_ / "song.velmora", "SELECT mtime_ns FROM singer_file_hash").output,
              "1600000000000000005\n");

    // The cache is trusted while path, size and time match: a stored hash is
    // used instead of the file's (which proves that the file is not read).
    ASSERT_EQ(sqlite3_cli(dir_ / "song.velmora", "UPDATE singer_file_hash SET hash = 'cached'").status, 0);
    EXPECT_EQ(fingerprint(), expected({{"t.bin", "cached"}}));

    // A new time makes the call read and hash the file again.
    set_mtime(bundle_ / "t.bin", 1'700'000'000);
    EXPECT_EQ(fingerprint(), first);
    EXPECT_EQ(sqlite3_cli(dir_ / "song.velmora", "SELECT mtime_ns, hash FROM singer_file_hash").output,
              "1700000000000000000|" + b3(bundle_ / "t.bin") + "\n");

    fs::rename(bundle_ / "t.bin", bundle_ / "u.bin");
    const std::string renamed = fingerprint();
    EXPECT_NE(renamed, first);
    EXPECT_EQ(renamed, expected({{"u.bin", b3(bundle_ / "u.bin")}}));
    // The row of the vanished path stays.
    EXPECT_EQ(sqlite3_cli(dir_ / "song.velmora", "SELECT COUNT(*) FROM singer_file_hash").output, "2\n");
}

TEST_F(Fingerprint, RelativeAndAbsoluteBundlePathsAgreeButCacheApart) {
    write_file(bundle_ / "s.bin", "spectral model");
    const std::string absolute = fingerprint();
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    auto relative = store_->fingerprint_singer_bundle("bundle");
    fs::current_path(previous);
    ASSERT_TRUE(relative.has_value()) << relative.error().message();
    EXPECT_EQ(*relative, absolute);
    EXPECT_EQ(sqlite3_cli(dir_ / "song.velmora", "SELECT path FROM singer_file_hash ORDER BY path").output,
              (bundle_ / "s.bin").string() + "\nbundle/s.bin\n");
}

TEST_F(Fingerprint, FailuresReturnNoFingerprintAndKeepNoRows) {
    auto missing = store_->fingerprint_singer_bundle(dir_ / "no-such-bundle");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StoreError::Kind::Io);

    // A file before 1970 fails the whole call, after other rows were written.
    write_file(bundle_ / "a.bin", "first");
    write_file(bundle_ / "z.bin", "old");
    set_mtime(bundle_ / "z.bin", -315'619'200); // 1960
    auto old = store_->fingerprint_singer_bundle(bundle_);
    ASSERT_FALSE(old.has_value());
    EXPECT_EQ(old.error().message(), "invalid project data: model mtime predates UNIX epoch");
    EXPECT_EQ(rows(), "");

    // A caller's open transaction makes the call's own BEGIN fail.
    set_mtime(bundle_ / "z.bin", 0);
    ASSERT_TRUE(store_->connection().execute("BEGIN").has_value());
    auto nested = store_->fingerprint_singer_bundle(bundle_);
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().kind, StoreError::Kind::Sql);
    ASSERT_TRUE(store_->connection().execute("ROLLBACK").has_value());
    EXPECT_FALSE(fingerprint().empty());
}

TEST_F(Fingerprint, UnreadableSubfolderIsAnIoError) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    fs::create_directories(bundle_ / "locked");
    fs::permissions(bundle_ / "locked", fs::perms::none);
    auto result = store_->fingerprint_singer_bundle(bundle_);
    fs::permissions(bundle_ / "locked", fs::perms::owner_all);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, StoreError::Kind::Io);
}

TEST(FingerprintPieces, StreamingHashEqualsB3sumForLargeFiles) {
    const fs::path file = fs::temp_directory_path() / ("velmora-hash-" + std::to_string(::getpid()));
    std::string bytes(5 * 1024 * 1024 + 12345, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    write_file(file, bytes);
    auto hashed = hash_file(file);
    ASSERT_TRUE(hashed.has_value());
    EXPECT_EQ(*hashed + "\n", run("b3sum --no-names " + quoted(file.string())).output);
    EXPECT_EQ(*hashed, base::blake3_hex(bytes));
    fs::remove(file);
}

TEST(FingerprintPieces, ComponentOrderIsByteOrderPerComponent) {
    std::vector<RelativePath> files = {{"a.b"}, {"a", "b"}, {"B"}, {"a", "a", "z"}, {"\xc3\xa9"}, {"a-"}};
    sort_relative_paths(files);
    std::vector<std::string> texts;
    for (const auto& f : files) {
        texts.push_back(relative_path_text(f));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "a/a/z", "a/b", "a-", "a.b", "\xc3\xa9"}));
    EXPECT_EQ(relative_path_text({"bad\xff", "x"}), "bad\xef\xbf\xbd/x");
}

} // namespace
} // namespace project_store
