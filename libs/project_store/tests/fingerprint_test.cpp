// The voice-model bundle fingerprint on real directory trees: the walk, the
// order, links, the per-file hash cache and its transaction.
#include "project_store/fingerprint.h"
#include "project_store/project_store.h"

#include "base/blake3.h"
#include "project_store/tests/store_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stop_token>

namespace project_store {
namespace {

using test_support::sqlite3;
using test_support::write_file;

namespace fs = std::filesystem;

// The unreadable-folder case runs in a child process, so that it holds for
// the superuser too: a child started as root gives up its privileges first.
constexpr const char* kChildVariable = "VELMORA_FINGERPRINT_TEST_CHILD_DIR";
constexpr uid_t kNobody = 65534;

// Fingerprints `dir`/bundle with a store in `dir`; prints the outcome.
int child_fingerprint(const fs::path& dir) {
    if (::geteuid() == 0) {
        // Without the dumpable flag the sanitizers could not read /proc/self.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
            ::prctl(PR_SET_DUMPABLE, 1) != 0) {
            std::printf("cannot drop privileges\n");
            return 1;
        }
    }
    auto store = ProjectStore::open(dir / "song.velmora");
    if (!store) {
        std::printf("open: %s\n", store.error().message().c_str());
        return 1;
    }
    auto result = store->fingerprint_singer_bundle(dir / "bundle");
    if (result) {
        std::printf("fingerprint %s\n", result->c_str());
    } else {
        std::printf("%s: %s\n", result.error().kind == StoreError::Kind::Io ? "io" : "other",
                    result.error().message().c_str());
    }
    return 0;
}

// Runs before the test framework starts: a child runs its case and exits.
const int kChildRun = [] {
    const char* dir = std::getenv(kChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return 0;
    }
    const int status = child_fingerprint(dir);
    std::fflush(nullptr);
    std::_Exit(status);
}();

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
        return sqlite3(dir_ / "song.velmora", "SELECT path, size, hash FROM singer_file_hash ORDER BY path")
            .out;
    }
    std::string b3(const fs::path& file) { return test_support::b3sum(test_support::read_file(file)); }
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
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT mtime_ns FROM singer_file_hash").out,
              "1600000000000000005\n");

    // The cache is trusted while path, size and time match: a stored hash is
    // used instead of the file's (which proves that the file is not read).
    ASSERT_EQ(sqlite3(dir_ / "song.velmora", "UPDATE singer_file_hash SET hash = 'cached'").status, 0);
    EXPECT_EQ(fingerprint(), expected({{"t.bin", "cached"}}));

    // A new time makes the call read and hash the file again.
    set_mtime(bundle_ / "t.bin", 1'700'000'000);
    EXPECT_EQ(fingerprint(), first);
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT mtime_ns, hash FROM singer_file_hash").out,
              "1700000000000000000|" + b3(bundle_ / "t.bin") + "\n");

    fs::rename(bundle_ / "t.bin", bundle_ / "u.bin");
    const std::string renamed = fingerprint();
    EXPECT_NE(renamed, first);
    EXPECT_EQ(renamed, expected({{"u.bin", b3(bundle_ / "u.bin")}}));
    // The row of the vanished path stays.
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT COUNT(*) FROM singer_file_hash").out, "2\n");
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
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT path FROM singer_file_hash ORDER BY path").out,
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

TEST_F(Fingerprint, StopRequestedEndsTheCallWithNothingKept) {
    write_file(bundle_ / "a.bin", "first");
    write_file(bundle_ / "b.bin", "second");
    std::stop_source stop;
    stop.request_stop();
    const base::IoError cancelled = base::io_error_from_errno(ECANCELED);

    auto stopped = store_->fingerprint_singer_bundle(bundle_, stop.get_token());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), StoreError::io(cancelled));
    EXPECT_EQ(rows(), "");
    auto hashed = hash_file(bundle_ / "a.bin", stop.get_token());
    ASSERT_FALSE(hashed.has_value());
    EXPECT_EQ(hashed.error(), StoreError::io(cancelled));

    // A stop that can come but has not changes nothing.
    const std::stop_source idle;
    EXPECT_EQ(store_->fingerprint_singer_bundle(bundle_, idle.get_token()),
              expected({{"a.bin", b3(bundle_ / "a.bin")}, {"b.bin", b3(bundle_ / "b.bin")}}));
}

TEST_F(Fingerprint, UnreadableSubfolderIsAnIoError) {
    write_file(bundle_ / "a.bin", "readable");
    fs::create_directories(bundle_ / "locked");
    write_file(bundle_ / "locked" / "b.bin", "hidden");
    store_.reset();
    // Permissions do not bind the superuser: the child runs as nobody, who
    // then owns the scratch folder.
    if (::geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        }
        ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    }
    test_support::RunOptions options;
    options.extra_env = {std::string(kChildVariable) + "=" + dir_.string()};

    // Readable, the child computes the fingerprint; locked, it fails.
    const auto readable = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(readable.status, 0) << readable.out << readable.err;
    EXPECT_TRUE(readable.out.starts_with("fingerprint ")) << readable.out;

    fs::permissions(bundle_ / "locked", fs::perms::none);
    const auto locked = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(locked.status, 0) << locked.out << locked.err;
    EXPECT_EQ(locked.out, "io: project I/O error: Permission denied (os error 13)\n");
}

TEST(FingerprintPieces, StreamingHashEqualsB3sumForLargeFiles) {
    test_support::TempDir dir("velmora-hash");
    const fs::path file = dir / "large";
    std::string bytes(5 * 1024 * 1024 + 12345, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    write_file(file, bytes);
    auto hashed = hash_file(file);
    ASSERT_TRUE(hashed.has_value());
    EXPECT_EQ(*hashed, test_support::b3sum(bytes));
    EXPECT_EQ(*hashed, base::blake3_hex(bytes));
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
