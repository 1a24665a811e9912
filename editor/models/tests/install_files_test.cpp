// Putting a model's files into place: the rename and the aside path taken
// when it fails onto a regular file. A root-run
// test cannot make a rename fail through permissions, so the failures come
// from the file operations handed in.
#include "editor/models/install_files.h"

#include "editor/models/managed_model_metadata.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace editor::models {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::tree_listing;
using test_support::write_file;

// Fails the first `failures` renames of `source` onto `target`; every other
// call goes to the real rename. Records every call.
struct RenameSeam {
    // Only renames away from this path can be made to fail, so moves of the old file to and from
    // the aside name go through.
    fs::path source{};
    int failures = 0;
    std::vector<std::string> calls{};

    // Sets the rename alone and leaves the other operations at their defaults. The callback holds
    // this, so the seam must outlive the operations it hands out.
    runtime::InstallFileOps ops() {
        return runtime::InstallFileOps{
            .rename = [this](const fs::path& from, const fs::path& to) -> std::expected<void, base::IoError> {
                calls.push_back(from.filename().string() + " -> " + to.filename().string());
                if (from == source && failures > 0) {
                    --failures;
                    // The last planned failure gets EXDEV and any before it EIO, which lets a test
                    // tell whose error came back. With failures at 2, the first call gives EIO and
                    // the second EXDEV; with 1, the only failure is EXDEV.
                    return std::unexpected(base::io_error_from_errno(failures == 0 ? EXDEV : EIO));
                }
                return base::replace_with_file(from, to);
            },
        };
    }
};

// A new file waiting under its part name next to the old one it is to replace.
struct ReplaceScene {
    TempDir dir{"model-replace"};
    fs::path source = dir / ".t.bin.part";
    fs::path target = dir / "t.bin";

    ReplaceScene() {
        write_file(source, "new");
        write_file(target, "old");
    }
};

// The direct rename fails once, the old file moves aside over the stale one, and the second try
// succeeds. The listing then shows that the aside file was removed too.
TEST(ModelReplaceFile, AFailedRenameOntoAFileGoesThroughTheAsideName) {
    ReplaceScene scene;
    write_file(scene.dir / ".t.bin.previous", "stale aside");
    RenameSeam seam{.source = scene.source, .failures = 1};

    ASSERT_TRUE(replace_file(scene.source, scene.target, seam.ops()));

    const std::map<std::string, std::string> expected{{"t.bin", "f:new"}};
    EXPECT_EQ(tree_listing(scene.dir.path()), expected);
    const std::vector<std::string> calls{".t.bin.part -> t.bin", "t.bin -> .t.bin.previous",
                                         ".t.bin.part -> t.bin"};
    EXPECT_EQ(seam.calls, calls);
}

// With both tries failing, the aside file is renamed back, so the folder ends as it began and the
// new file still waits under its part name.
TEST(ModelReplaceFile, WhenTheSecondRenameFailsTooTheOldFileComesBack) {
    ReplaceScene scene;
    RenameSeam seam{.source = scene.source, .failures = 2};

    auto done = replace_file(scene.source, scene.target, seam.ops());

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EXDEV); // the second failure
    const std::map<std::string, std::string> expected{{".t.bin.part", "f:new"}, {"t.bin", "f:old"}};
    EXPECT_EQ(tree_listing(scene.dir.path()), expected);
    EXPECT_EQ(seam.calls.back(), ".t.bin.previous -> t.bin");
}

// The aside path is for a regular file in the way. With nothing there, or a folder, the first
// error is returned as it is.
TEST(ModelReplaceFile, NoAsideForAMissingTargetOrAFolder) {
    for (const bool folder : {false, true}) {
        ReplaceScene scene;
        fs::remove(scene.target);
        if (folder) {
            fs::create_directory(scene.target);
        }
        RenameSeam seam{.source = scene.source, .failures = 1};
        auto done = replace_file(scene.source, scene.target, seam.ops());
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, EXDEV);
        // A single call proves that neither an aside move nor a second try was made.
        EXPECT_EQ(seam.calls.size(), 1u);
    }
}

TEST(ModelReplaceFile, TheAsideNameKeepsTheFileNameOrSaysModel) {
    EXPECT_EQ(aside_path("/m/TONE/t.bin"), fs::path("/m/TONE/.t.bin.previous"));
    // The byte 0xff is not valid UTF-8, so the name cannot be kept and "model" stands in for it.
    EXPECT_EQ(aside_path("/m/TONE/\xff.bin"), fs::path("/m/TONE/.model.previous"));
}

// The version holds a quote, a backslash, a tab and a DEL character, which a basic TOML string
// must or may write as escapes, and the address holds a non-ASCII letter. An independent parser
// shows that they survive.
TEST(ModelRecord, PythonsTomllibReadsTheKeysInOrderWithTheirValues) {
    const ManagedModelMetadata record{
        .id = "TONE",
        .version = "1.0.0 \"beta\"\\\t\x7f",
        .source_url = "http://127.0.0.1:8080/voices/tóne.zip",
        .archive_size = 1234,
        .archive_sha256 = "ABCDEF",
        .installed_parts = {"timing", "pitch", "mel", "wave"},
        .updated_unix = 1765700000,
    };
    auto text = format_model_record(record);
    ASSERT_TRUE(text) << text.error();
    // The script prints key and value pairs as arrays because comparing JSON objects would ignore
    // the order of the keys.
    const auto read = test_support::run_python(R"(
import json, sys, tomllib
doc = tomllib.loads(sys.stdin.read())
print(json.dumps([[k, v] for k, v in doc.items()]))
)",
                                               {}, {.input = *text});
    ASSERT_EQ(read.status, 0) << read.err << *text;
    // "format" has no counterpart among the fields set above; the writer adds it itself, in first
    // place.
    const nlohmann::json expected = nlohmann::json::array({
        {"format", 1},
        {"id", "TONE"},
        {"version", record.version},
        {"source_url", record.source_url},
        {"archive_size", 1234},
        {"archive_sha256", "ABCDEF"},
        {"installed_parts", {"timing", "pitch", "mel", "wave"}},
        {"updated_unix", 1765700000},
    });
    EXPECT_EQ(nlohmann::json::parse(read.out), expected);
}

TEST(ModelRecord, ValuesWithoutATomlFormAreTheWritersError) {
    // TOML integers are taken as signed 64-bit, whose largest value is 9223372036854775807; 1
    // shifted left by 63 is one more than that.
    ManagedModelMetadata too_large{.archive_size = 1ull << 63};
    EXPECT_EQ(format_model_record(too_large).error(),
              "`archive_size` 9223372036854775808 is beyond TOML's integers");
    ManagedModelMetadata not_utf8{.version = "\xff"};
    EXPECT_FALSE(format_model_record(not_utf8));
}

} // namespace
} // namespace editor::models
