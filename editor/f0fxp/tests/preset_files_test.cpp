// Preset file names, reading and the atomic write, on real files.
#include "editor/f0fxp/preset_files.h"

#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

namespace editor::f0fxp {
namespace {

namespace fs = std::filesystem;
using Kind = F0FxPresetErrorKind;

// A fresh folder per test, removed afterwards.
class PresetFiles : public ::testing::Test {
protected:
    static void write(const fs::path& path, std::string_view bytes) { test_support::write_file(path, bytes); }
    static std::string read(const fs::path& path) { return test_support::read_file(path); }
    // Sorted because directory iteration has no defined order, and the tests compare the result
    // with exact lists. Only the folder's own entries are named, so a leftover temporary file
    // shows up as an extra name.
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above root_: members are initialised in declaration order, and root_ takes its
    // path from this folder.
    test_support::TempDir scratch_{"velmora-preset"};
    const fs::path root_ = scratch_.path();
};

// Smallest preset with both halves filled: one enabled layer and one parameter for the same
// package.
F0FxPreset sample_preset() {
    F0FxPreset preset;
    preset.layers = {{"fx", true}};
    preset.parameters = {{"fx", {{"depth", base::JsonValue{0.5}}}}};
    return preset;
}

// Letter case does not matter, a trailing "/" or "/." is looked past, and the ending alone counts
// as a name. Both parts must close the name, so "voice.ron" and "voice.f0fxp.ron.bak" fail.
TEST(PresetPaths, Extension) {
    const std::pair<const char*, bool> cases[] = {
        {"a/Voice.F0FXP.RON", true},
        {".f0fxp.ron", true},
        {"voice.f0fxp.ron/", true},
        {"/x/voice.f0fxp.ron/.", true},
        {"voice.f0fxp", false},
        {"a/..", false},
        {"", false},
        {"/", false},
        {".", false},
        {"voice.ron", false},
        {"voice.f0fxp.ron.bak", false},
        {"a/\xff.f0fxp.ron", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(has_f0fxp_extension(path), expected) << path;
    }
}

// A lone ".ron" or ".f0fxp" in any letter case is replaced by the full ending, while a foreign one
// is kept in front of it: "voice.txt" becomes "voice.txt.f0fxp.ron". A name already complete keeps
// its spelling, and a path without a file name ("a/..", "") comes back unchanged.
TEST(PresetPaths, Normalize) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/voice", "a/voice.f0fxp.ron"},
        {"voice.RON", "voice.f0fxp.ron"},
        {"voice.F0FXP", "voice.f0fxp.ron"},
        {"voice.txt", "voice.txt.f0fxp.ron"},
        {".ron", ".f0fxp.ron"},
        {"x.F0FXP.ron", "x.F0FXP.ron"},
        {"/abs/dir/v.f0fxp.RON", "/abs/dir/v.f0fxp.RON"},
        {"a/voice/", "a/voice.f0fxp.ron"},
        {"a/..", "a/.."},
        {"", ""},
        // A name that is not UTF-8: its extension is replaced.
        {"d/\xff.txt", "d/\xff.f0fxp.ron"},
        {"d/\xff", "d/\xff.f0fxp.ron"},
        {"d/.\xff", "d/.\xff.f0fxp.ron"},
    };
    for (const auto& [path, expected] : cases) {
        // Compared as raw strings, because path equality goes element by element and would let a
        // doubled separator pass.
        EXPECT_EQ(normalize_f0fxp_path(path).native(), expected) << path;
    }
}

TEST(PresetPaths, DefaultPresetLivesInTheProfilesFolder) {
    AppPaths paths;
    paths.data_dir = "/data/velmora";
    EXPECT_EQ(default_preset_path(paths), fs::path("/data/velmora/profiles/default.f0fxp.ron"));
    // The default has to pass this check as well, since read_preset refuses a file with another
    // ending.
    EXPECT_TRUE(has_f0fxp_extension(default_preset_path(paths)));
}

TEST_F(PresetFiles, WriteCreatesFoldersAndLeavesNoTemporaryFile) {
    // Neither folder exists yet and the name has no ending, so one call covers creating the
    // folders, normalising the name and returning the path really used.
    const auto written = write_preset_atomic(root_ / "presets/new/voice", sample_preset());
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, root_ / "presets/new/voice.f0fxp.ron");
    EXPECT_EQ(entries(root_ / "presets/new"), (std::vector<std::string>{"voice.f0fxp.ron"}));
    EXPECT_EQ(read(*written), *sample_preset().to_text());

    // The catalogue is empty, so "fx" is not installed here; a preset naming such a package must
    // still read back equal.
    const auto back = read_preset(*written, F0FxCatalog{});
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, sample_preset());
}

TEST_F(PresetFiles, WriteReplacesAnExistingPresetWhole) {
    const fs::path target = root_ / "v.f0fxp.ron";
    // Far longer than the text of an empty preset: writing over the old bytes without cutting the
    // file would leave a tail of x behind.
    write(target, std::string(10000, 'x'));
    ASSERT_TRUE(write_preset_atomic(target, F0FxPreset{}));
    EXPECT_EQ(read(target), *F0FxPreset{}.to_text());
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"v.f0fxp.ron"}));
}

// Every name a folder can hold is written, and nothing is left beside it: a
// name that is not UTF-8 (its ending added), and one of NAME_MAX bytes (the
// temporary's own name is cut to fit).
TEST_F(PresetFiles, NamesUpToTheLongestAreWrittenWithNothingLeftBeside) {
    struct Case {
        std::string given;
        std::string written;
    };
    // With a NAME_MAX of 255 this is 245 letters plus the 10-byte ending. Adding even one byte for
    // a temporary name would make it too long for the file system.
    const std::string longest =
        std::string(NAME_MAX - std::string_view(".f0fxp.ron").size(), 'v') + ".f0fxp.ron";
    for (const Case& c : {Case{"odd\xff", "odd\xff.f0fxp.ron"}, Case{longest, longest}}) {
        // Traces the length, 14 bytes for the odd name, rather than the name itself, which may be
        // unprintable or very long.
        SCOPED_TRACE(c.written.size());
        const auto written = write_preset_atomic(root_ / c.given, sample_preset());
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, root_ / c.written);
        EXPECT_EQ(read(*written), *sample_preset().to_text());
        EXPECT_EQ(entries(root_), std::vector<std::string>{c.written});
        // The next round expects its own file to be the only entry in root_.
        fs::remove(*written);
    }
}

TEST_F(PresetFiles, FailedRenameRemovesTheTemporaryFile) {
    // A folder stands where the preset should go, and a regular file cannot be renamed over a
    // folder, so the write fails at its last step, when the temporary file already exists.
    fs::create_directories(root_ / "v.f0fxp.ron" / "inside");
    const auto written = write_preset_atomic(root_ / "v.f0fxp.ron", sample_preset());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::Write);
    EXPECT_TRUE(written.error().message().starts_with("write preset: ")) << written.error().message();
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"v.f0fxp.ron"}));
    EXPECT_TRUE(fs::is_directory(root_ / "v.f0fxp.ron"));
}

TEST_F(PresetFiles, FolderThatCannotBeCreatedIsAWriteError) {
    // A regular file used as a parent folder makes creating "file/sub" fail with ENOTDIR, which
    // the error must carry as its cause.
    write(root_ / "file", "x");
    const auto written = write_preset_atomic(root_ / "file/sub/v", sample_preset());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::Write);
    EXPECT_EQ(written.error().cause->code, ENOTDIR);
}

TEST_F(PresetFiles, UnreadablePresetIsNotWritten) {
    // Two layers of one package: such a file would fail every later read.
    F0FxPreset twice = sample_preset();
    // The leading space matters: " fx" counts as the same package as "fx", and the error below
    // names it without the space.
    twice.layers.push_back({" fx", false});
    const fs::path target = root_ / "twice.f0fxp.ron";
    // Old content that must survive, showing that the preset is checked before the target is
    // touched.
    write(target, "old");
    const auto written = write_preset_atomic(target, twice);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), F0FxPresetError::of(Kind::DuplicatePackage, "fx"));
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"twice.f0fxp.ron"}));
}

TEST_F(PresetFiles, TooDeepPresetIsAWriteErrorAndWritesNothing) {
    nlohmann::json deep = 1;
    for (int i = 0; i < 130; ++i) {
        // json::array always wraps its argument, so the number 1 ends up inside 130 arrays, deeper
        // than the writer accepts.
        deep = nlohmann::json::array({deep});
    }
    F0FxPreset preset = sample_preset();
    preset.parameters["fx"]["curve"] = base::JsonValue{deep};
    const auto written = write_preset_atomic(root_ / "deep", preset);
    ASSERT_FALSE(written);
    EXPECT_EQ(
        written.error().message(),
        "write preset: preset object notation: nesting limit exceeded while writing object-notation text");
    // The text is refused before anything is left on disk, a temporary file included.
    EXPECT_TRUE(entries(root_).empty());
}

TEST_F(PresetFiles, ReadFailures) {
    // The content is a good preset, so only the file name can be the cause of the refusal.
    write(root_ / "voice.ron", *sample_preset().to_text());
    auto read_back = read_preset(root_ / "voice.ron", F0FxCatalog{});
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().kind, Kind::Extension);

    read_back = read_preset(root_ / "missing.f0fxp.ron", F0FxCatalog{});
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().message(), "read preset: No such file or directory (os error 2)");

    // The byte 0xff never occurs in UTF-8. Such a file counts as a failed read, not as a preset
    // with a wrong schema.
    write(root_ / "bad.f0fxp.ron", "(schema: \"\xff\")");
    read_back = read_preset(root_ / "bad.f0fxp.ron", F0FxCatalog{});
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().kind, Kind::Read);

    // Well formed apart from its version, so the schema check alone refuses it, and the error
    // carries the schema found.
    write(root_ / "schema.f0fxp.ron", "(schema: \"velmora.f0fxp/v2\", layers: [], parameters: {})");
    read_back = read_preset(root_ / "schema.f0fxp.ron", F0FxCatalog{});
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error(), F0FxPresetError::of(Kind::Schema, "velmora.f0fxp/v2"));
}

// A preset that is no preset file is not read: a named pipe (here with a
// writer that would send a good preset) is not opened for reading, a link
// to an endless device neither, and a file over 10 MiB is refused by its
// size.
TEST_F(PresetFiles, FilesThatAreNoPresetAreNotRead) {
    // Declared before the feeder, whose callback holds it by reference, so that it outlives the
    // feeder.
    const std::string text = *sample_preset().to_text();
    test_support::PipeFeeder fed(
        root_ / "piped.f0fxp.ron", [&] { return text; }, text.size());
    // The expected message names a character device, not a link: the type is judged after
    // following the link.
    fs::create_symlink("/dev/zero", root_ / "zero.f0fxp.ron");
    // Sparse, so the 4 GiB take almost no disk space. The size is exactly 2^32, which would become
    // 0 if cut to 32 bits and slip under the limit. The cast keeps the shift itself from
    // overflowing an int.
    test_support::make_sparse_file(root_ / "huge.f0fxp.ron", std::uint64_t{4} << 30);
    const std::pair<const char*, std::string> cases[] = {
        {"piped.f0fxp.ron", "read preset: file is not a regular file but a named pipe"},
        {"zero.f0fxp.ron", "read preset: file is not a regular file but a character device"},
        {"huge.f0fxp.ron",
         "read preset: file is 4294967296 bytes, over the 10485760-byte limit for a preset"},
    };
    for (const auto& [name, message] : cases) {
        const auto read_back = read_preset(root_ / name, F0FxCatalog{});
        ASSERT_FALSE(read_back) << name;
        EXPECT_EQ(read_back.error().kind, Kind::Read) << name;
        EXPECT_EQ(read_back.error().message(), message) << name;
    }
}

} // namespace
} // namespace editor::f0fxp
