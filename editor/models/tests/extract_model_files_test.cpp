// Taking a voice model's five files out of archives made by Info-ZIP and
// Python's zipfile.
#include "editor/models/extract_model_files.h"

#include "editor/models/tests/model_zip_fixture.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace editor::models {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::tree_listing;
using test_support::write_file;
using testing::info_zip;
using testing::python_zip;
using testing::tiny_voice_files;
using testing::tiny_voice_listing;

// A staged folder, a cancel level and a progress recorder for one extraction. The order of the
// members matters, since staged is built from dir.
struct ExtractScene {
    TempDir dir{"extract-model"};
    fs::path staged = dir / "staging/TONE";
    std::atomic<std::uint8_t> cancel{0};
    std::vector<float> fractions;
    // The callback holds this. The atomic member rules out copying and moving the scene, so the
    // pointer stays valid as long as the scene does.
    download::ProgressCallback progress = [this](float f, std::string_view) { fractions.push_back(f); };

    ExtractScene() { fs::create_directories(staged); }

    // Opens and extracts in the order install_model uses and passes either error on unchanged, so
    // tests can look at its kind.
    std::expected<void, ModelInstallError> extract(const fs::path& archive, std::string_view id = "TONE") {
        auto opened = open_model_archive(archive);
        if (!opened) {
            return std::unexpected(opened.error());
        }
        return extract_model_files(*opened, id, staged, cancel, progress);
    }
};

TEST(ExtractModelFiles, UpperCaseNamesInTheModelsFolderLandFlatUnderLowerCaseNames) {
    ExtractScene scene;
    auto files = tiny_voice_files("Tone", true);
    // Decoys: the same names elsewhere, shorter and earlier in the archive.
    files.insert(files.begin(), {"x/T.BIN", "decoy"});
    // This decoy comes last and the other first, so neither "take the first" nor "take the last"
    // would find the right files for both names.
    files.emplace_back("docs/info.toml", "decoy");
    const fs::path archive = info_zip(scene.dir.path(), files);

    auto done = scene.extract(archive);

    ASSERT_TRUE(done) << done.error().message();
    // The listing holds the contents as well as the names, so a decoy taken for a model file would
    // show up here.
    EXPECT_EQ(tree_listing(scene.staged), tiny_voice_listing());
    ASSERT_FALSE(scene.fractions.empty());
    // Equal neighbours pass too: progress may stand still but must not fall back within one
    // extraction.
    EXPECT_TRUE(std::is_sorted(scene.fractions.begin(), scene.fractions.end()));
    EXPECT_EQ(scene.fractions.back(), 1.0f);
}

// The id is matched without regard to case and outranks length: for {2, 0} with "tone", entry 2
// wins although its path is longer. Without an id match the shorter path wins, so {0, 3} gives
// entry 3 with 8 characters against 11. Entries 3 and 4 are equally long, and whichever is offered
// first is taken.
TEST(ExtractModelFiles, TheChoiceFavoursTheModelsIdThenTheShorterThenTheEarlierName) {
    const std::vector<ModelArchiveEntry> entries{
        {"other/t.bin", 1},          // 0
        {"tone/t.bin", 1},           // 1: holds the id
        {"long/path/TONE/T.BIN", 1}, // 2: holds the id, longer
        {"ab/T.bin", 1},             // 3
        {"cd/t.BIN", 1},             // 4: as long as 3, later
        {"", 1},                     // 5: a folder or link
        {"t.bin.old", 1},            // 6
    };
    // Both offered and chosen hold indices into entries; the order within offered stands for the
    // order in the archive.
    const struct {
        std::vector<std::size_t> offered;
        std::string id;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {{0, 1, 2}, "TONE", 1},
        {{2, 0}, "tone", 2},
        {{0, 2}, "Tone", 2},
        {{3, 4}, "TONE", 3},
        {{4, 3}, "TONE", 4},
        {{0, 3}, "TONE", 3},
        {{5, 6}, "TONE", std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<ModelArchiveEntry> offered;
        for (const std::size_t i : c.offered) {
            offered.push_back(entries[i]);
        }
        const auto got = choose_model_entry(offered, "t.bin", c.id);
        // The function answers with a position in the list it was given, so the expected index is
        // translated first: for {0, 3} with entry 3 chosen, the expected answer is 1.
        const std::optional<std::size_t> want =
            c.chosen
                ? std::optional(std::find(c.offered.begin(), c.offered.end(), *c.chosen) - c.offered.begin())
                : std::nullopt;
        EXPECT_EQ(got, want) << c.id << " " << c.offered.size();
    }
}

// Had the files been checked one at a time while writing, the ones present would already lie in
// the staged folder when the gap was found.
TEST(ExtractModelFiles, AMissingFileIsNamedBeforeAnythingIsWritten) {
    for (const std::string missing : {"info.toml", "v.bin"}) {
        ExtractScene scene;
        auto files = tiny_voice_files("", false);
        // The comparison works because the empty prefix stores the files under their bare names.
        std::erase_if(files, [&](const auto& file) { return file.first == missing; });
        auto done = scene.extract(info_zip(scene.dir.path(), files));
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), fmt::format("model archive is missing `{}`", missing));
        EXPECT_TRUE(fs::is_empty(scene.staged));
    }
}

// Stored paths that climb out, or start at the root, or a link stored under
// a model file's name: every file still lands in the staged folder, no link
// is made, and nothing outside changes.
TEST(ExtractModelFiles, HostileEntryNamesWriteNothingOutsideTheStagedFolder) {
    ExtractScene scene;
    TempDir outside("extract-model-outside");
    write_file(outside / "t.bin", "outside");
    auto files = tiny_voice_files("", false);
    files[1].first = "../../" + outside.path().filename().string() + "/t.bin";
    // Joining a folder with an absolute path gives the absolute path alone, so a plain join with
    // this stored name would lead straight to the outside folder.
    files[2].first = (outside / "p.bin").string();
    const fs::path archive = python_zip(scene.dir.path(), files);
    // Comparing whole listings catches a file added outside as well as a changed "t.bin".
    const auto outside_before = tree_listing(outside.path());

    auto done = scene.extract(archive);

    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(tree_listing(scene.staged), tiny_voice_listing());
    EXPECT_EQ(tree_listing(outside.path()), outside_before);
}

// The link's path holds the id, so by the rules of choice it would beat the plain "s.bin" if links
// counted as candidates.
TEST(ExtractModelFiles, ALinkIsNeverTakenForAModelFile) {
    ExtractScene scene;
    const fs::path tree = scene.dir / "tree";
    fs::create_directories(tree / "TONE");
    for (const auto& [name, bytes] : tiny_voice_files("", false)) {
        write_file(tree / name, bytes);
    }
    // A stored link carries its target path as its content, so taking it for the model file would
    // change the staged listing.
    fs::create_symlink("/etc/passwd", tree / "TONE/s.bin");
    const fs::path archive = scene.dir / "links.zip";
    // -y stores the link as a link.
    const auto made = test_support::run({"zip", "-q", "-y", "-X", archive.string(), "TONE/s.bin", "info.toml",
                                         "t.bin", "p.bin", "s.bin", "v.bin"},
                                        {.working_dir = tree.string()});
    ASSERT_EQ(made.status, 0) << made.err;

    auto done = scene.extract(archive);

    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(tree_listing(scene.staged), tiny_voice_listing());
}

TEST(ExtractModelFiles, AnOutputLinkPlantedInTheStagedFolderIsNotFollowed) {
    ExtractScene scene;
    TempDir outside("extract-model-outside");
    write_file(outside / "victim", "keep");
    // The extraction writes "t.bin" under this name first, so opening it without care would follow
    // the link to the victim.
    fs::create_symlink(outside / "victim", scene.staged / ".t.bin.part");

    auto done = scene.extract(info_zip(scene.dir.path(), tiny_voice_files("", false)));

    ASSERT_FALSE(done);
    // The planted name makes the extraction fail; it is neither followed nor quietly replaced.
    EXPECT_EQ(done.error().kind, ModelInstallError::Kind::Io);
    EXPECT_EQ(read_file(outside / "victim"), "keep");
}

TEST(ExtractModelFiles, DamagedAndForeignArchivesFailWithTheirCase) {
    ExtractScene scene;
    // A stored (uncompressed) entry with a byte changed: its CRC-32 no longer
    // matches, as `unzip -t` also finds.
    const std::string payload(4096, 'x');
    // The last file gets a long run of one letter, which can be found again in the raw bytes of
    // the archive.
    testing::ZipFiles files = tiny_voice_files("", false);
    files[4].second = payload;
    const fs::path tree_zip = scene.dir / "stored.zip";
    {
        const fs::path tree = scene.dir / "stored";
        // With -0 the payload stands in the archive byte for byte; compressed, the search for it
        // below would find nothing.
        std::vector<std::string> argv{"zip", "-q", "-0", "-X", tree_zip.string()};
        fs::create_directories(tree);
        for (const auto& [name, bytes] : files) {
            write_file(tree / name, bytes);
            argv.push_back(name);
        }
        ASSERT_EQ(test_support::run(argv, {.working_dir = tree.string()}).status, 0);
    }
    std::string bytes = read_file(tree_zip);
    const auto at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    // Offset 100 lies well within the 4096 bytes, and the length stays the same, so the zip
    // structure is intact and only the checksum fails.
    bytes[at + 100] = 'y';
    write_file(tree_zip, bytes);
    EXPECT_NE(test_support::run({"unzip", "-tq", tree_zip.string()}).status, 0);

    auto damaged = scene.extract(tree_zip);
    ASSERT_FALSE(damaged);
    // The damage shows up while the entry is read out, after the archive opened without trouble,
    // hence Io and not Archive.
    EXPECT_EQ(damaged.error().kind, ModelInstallError::Kind::Io) << damaged.error().message();
    EXPECT_TRUE(damaged.error().message().starts_with("I/O: ")) << damaged.error().message();

    write_file(scene.dir / "plain.zip", "this is no zip archive at all");
    auto foreign = open_model_archive(scene.dir / "plain.zip");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind, ModelInstallError::Kind::Archive);

    auto absent = open_model_archive(scene.dir / "absent.zip");
    ASSERT_FALSE(absent);
    // A file that is not there is a plain file error; Archive is for a file that exists but cannot
    // be read as a zip.
    EXPECT_EQ(absent.error().kind, ModelInstallError::Kind::Io);
}

TEST(ExtractModelFiles, ACancelSeenAfterAChunkLeavesThatFilesPartBehind) {
    ExtractScene scene;
    const fs::path archive = info_zip(scene.dir.path(), tiny_voice_files("", false));
    // Replaces the recorder: the first progress report sets the cancel level, so the extraction
    // sees it right after its first chunk.
    scene.progress = [&](float, std::string_view) { scene.cancel = 1; };

    auto done = scene.extract(archive);

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ModelInstallError::Kind::Cancelled);
    // "info.toml" fits into that one chunk, so its part file is already whole, yet it was not
    // renamed to its final name and no other file was begun.
    const std::map<std::string, std::string> left{
        {".info.toml.part", "f:" + read_file(testing::tiny_voice_dir() / "info.toml")}};
    EXPECT_EQ(tree_listing(scene.staged), left);
}

} // namespace
} // namespace editor::models
