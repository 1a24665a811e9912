// Installed runtimes over temporary runtime folders: the record written by
// format_metadata (read back by Python's tomllib), the checks that decide
// which builds count as installed, and the library resolve_active hands on.
#include "editor/runtime/installed_runtimes.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace editor::runtime {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Parsed once, on the first call, and kept until the program ends, so the references that
// builtin_entry returns stay valid in every test.
const RuntimeCatalog& builtin_runtimes() {
    static const RuntimeCatalog catalog = *parse_runtime_catalog(builtin_runtime_catalog_text());
    return catalog;
}

// Returns a reference into the shared catalogue, not a copy. When several entries have the same
// id, the first one wins. An unknown id throws, which GoogleTest reports as a failure of the
// calling test.
const RuntimeMetadata& builtin_entry(std::string_view id) {
    for (const RuntimeMetadata& entry : builtin_runtimes().runtimes) {
        if (entry.id == id) {
            return entry;
        }
    }
    throw std::runtime_error("no such entry");
}

// A build installed by hand: its record (as the installer writes it, with
// the changes asked for) and its library.
struct FakeRuntimeInstall {
    std::string id;
    std::string version = "1.24.1";
    std::string component = "cpu";
    // Set this to make the record name another path. The library file itself still goes into the
    // build's own folder, so record and disk then disagree.
    std::optional<fs::path> record_library = std::nullopt; // default: dir/id/libonnxruntime.so
    std::string library_bytes = "ELF";                     // empty: a file of length 0
};

// Writes the record through format_metadata, so these tests depend on the real writer as well as
// on the reader. The folder and both files are made whatever the fields hold; a test spoils an
// installation by changing one field.
void install_fake_runtime(const fs::path& runtime_dir, const FakeRuntimeInstall& install) {
    const fs::path folder = runtime_dir / install.id;
    // Creates runtime_dir too when it is gone, which RecordsOutOfStepAreLeftOut relies on after it
    // removes the whole folder.
    fs::create_directories(folder);
    RuntimeMetadata entry;
    entry.id = install.id;
    entry.component = install.component;
    entry.version = install.version;
    entry.url = "https://example.invalid/" + install.id;
    write_file(folder / kRuntimeRecordName,
               format_metadata(entry, install.record_library.value_or(folder / kRuntimeLibraryName)));
    write_file(folder / kRuntimeLibraryName, install.library_bytes);
}

std::vector<std::string> installed_listing(const RuntimeCatalog& catalog, const fs::path& runtime_dir) {
    std::vector<std::string> out;
    for (const RuntimeInstallOutcome& r : installed_runtimes(catalog, runtime_dir)) {
        // The path is made relative because the temporary folder differs from run to run.
        // fs::relative resolves links first, so a linked library would show its target's name
        // here.
        out.push_back(r.id + "@" + r.version + ":" + fs::relative(r.library, runtime_dir).string());
    }
    return out;
}

TEST(RuntimeRecord, PartExampleMatchesTheGoldenTextWithTheTimeMasked) {
    // The two clock readings enclose the call. Both are cut to whole seconds below, so a record
    // written within the same second as either reading still passes.
    const auto before = std::chrono::system_clock::now();
    const std::string text =
        format_metadata(builtin_entry("onnxruntime"), "/data/runtimes/onnxruntime/libonnxruntime.so");
    const auto after = std::chrono::system_clock::now();
    std::smatch seconds;
    // The time has to be the last line of the record. This is an ASSERT because the captured
    // digits are read right after it.
    ASSERT_TRUE(std::regex_search(text, seconds, std::regex("updated_unix = ([0-9]+)\n$")));
    const auto written = std::stoull(seconds[1]);
    EXPECT_GE(written, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
    EXPECT_LE(written, std::chrono::duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());
    // The time is the one value that changes between runs. With it replaced by "*", the rest of
    // the record can be compared byte for byte with the stored text.
    const std::string masked =
        std::regex_replace(text, std::regex("updated_unix = [0-9]+\n$"), "updated_unix = *\n");
    EXPECT_EQ(masked, test_support::read_file(fs::path(VELMORA_SOURCE_DIR) /
                                              "editor/runtime/tests/data/cpu_runtime_record.toml"));
}

// Puts quotes, backslashes, a tab, a line break, control characters and invalid UTF-8 into the
// fields, then reads the record with two parsers: Python's as an independent judge of the TOML,
// and the project's own.
TEST(RuntimeRecord, AwkwardTextsReadBackThroughTomllib) {
    RuntimeMetadata entry;
    entry.id = "quote\" back\\slash";
    entry.component = "tab\there";
    entry.version = "1.24.1\r\n";
    entry.url = "https://example.invalid/?a=\"b\"&c=\x01\x1f\x7f";
    // The bytes ff and fe are not valid UTF-8, while c3 af is a valid two-byte character. One path
    // therefore covers both the replaced and the preserved case.
    const fs::path library(std::string("/tmp/r\xff\xfe/na\xc3\xafve/libonnxruntime.so"));
    // A fixed time is passed in, so the value read back can be compared exactly.
    const std::string text = format_metadata_at(entry, library, 1765000000);
    // Seven keys, one line each. The line break inside the version must be written as an escape; a
    // raw one would raise the count to eight.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    const test_support::RunResult read =
        test_support::run_python("import json, sys, tomllib\n"
                                 "print(json.dumps(tomllib.loads(sys.stdin.read()), sort_keys=True))\n",
                                 {}, test_support::RunOptions{.input = text});
    // Without this stop, a failed script would leave no JSON for the parse on the next line. The
    // message carries Python's error and the record itself.
    ASSERT_EQ(read.status, 0) << read.err << text;
    const nlohmann::json got = nlohmann::json::parse(read.out);
    EXPECT_EQ(got["format"], 1);
    EXPECT_EQ(got["id"], entry.id);
    EXPECT_EQ(got["component"], entry.component);
    EXPECT_EQ(got["version"], entry.version);
    EXPECT_EQ(got["source_url"], entry.url);
    // Each of the two invalid bytes has become one U+FFFD (ef bf bd), and the valid character is
    // unchanged. The original path therefore cannot be recovered from such a record.
    EXPECT_EQ(got["library"], "/tmp/r\xef\xbf\xbd\xef\xbf\xbd/na\xc3\xafve/libonnxruntime.so");
    EXPECT_EQ(got["updated_unix"], 1765000000);
    // Our own reader agrees.
    const auto record = parse_runtime_record(text);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->id, entry.id);
    EXPECT_EQ(record->version, entry.version);
    // Compared with the text Python read, not with the original path, whose invalid bytes were
    // replaced on writing.
    EXPECT_EQ(record->library, got["library"].get<std::string>());
}

TEST(RuntimeRecord, ReaderNeedsFiveKeysAndIgnoresTheRest) {
    const std::string keys =
        "format = 1\nid = \"a\"\ncomponent = \"cpu\"\nversion = \"1.24.1\"\nlibrary = \"/l\"\n";
    EXPECT_TRUE(parse_runtime_record(keys));
    // Keys outside the required five may even have the wrong type: a number for source_url and a
    // string for the time are both accepted.
    EXPECT_TRUE(parse_runtime_record(keys + "source_url = 3\nupdated_unix = \"never\"\nextra = []\n"));
    // The same record without its library line. The next check keeps all five keys but gives
    // format as a string, so the type of a required key matters too.
    EXPECT_FALSE(parse_runtime_record("format = 1\nid = \"a\"\ncomponent = \"cpu\"\nversion = \"1.24.1\"\n"));
    EXPECT_FALSE(parse_runtime_record("format = \"1\"\nid = \"a\"\ncomponent = \"cpu\"\nversion = "
                                      "\"1.24.1\"\nlibrary = \"/l\"\n"));
    // The five keys come before the unclosed table header and are complete, yet the record is
    // refused: the whole text must be valid TOML.
    EXPECT_FALSE(parse_runtime_record(keys + "[broken\n"));
}

// GoogleTest builds a new fixture for each test, so installations do not carry over. The runtime
// folder lies one level below root, which lets tests name paths beside it, such as "missing" and
// "moved-away".
struct InstalledRuntimes : ::testing::Test {
    // Must stay declared before dir, whose initial value is built from it.
    TempDir root{"velmora-runtimes"};
    fs::path dir = root / "runtimes";

    void SetUp() override { fs::create_directories(dir); }
    std::vector<std::string> listed() const { return installed_listing(builtin_runtimes(), dir); }
    std::optional<fs::path> resolved(std::string_view id) const {
        return resolve_active(builtin_runtimes(), dir, id);
    }
};

TEST_F(InstalledRuntimes, EmptyFolderHasNothing) {
    EXPECT_TRUE(listed().empty());
    for (const RuntimeMetadata* entry : host_runtimes(builtin_runtimes())) {
        EXPECT_FALSE(resolved(entry->id));
    }
    // A runtime folder that does not exist gives an empty list, just like an empty one.
    EXPECT_TRUE(installed_listing(builtin_runtimes(), root / "missing").empty());
}

TEST_F(InstalledRuntimes, MatchingRecordAndLibraryCount) {
    // Installed in the opposite order to the expected list, which shows that the listing does not
    // follow the order of installation.
    install_fake_runtime(dir, {.id = "onnxruntime-gpu", .component = "cuda"});
    install_fake_runtime(dir, {.id = "onnxruntime"});
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"onnxruntime@1.24.1:onnxruntime/libonnxruntime.so",
                                        "onnxruntime-gpu@1.24.1:onnxruntime-gpu/libonnxruntime.so"}));
    EXPECT_EQ(resolved("onnxruntime-gpu"), dir / "onnxruntime-gpu" / "libonnxruntime.so");
}

// Each case installs one build that does not count: left out of the list,
// resolve_active answers by its folder candidate (or not at all).
TEST_F(InstalledRuntimes, RecordsOutOfStepAreLeftOut) {
    struct Case {
        std::string name;
        FakeRuntimeInstall install;
        std::string query;
        bool resolves; // through runtime_dir/id/libonnxruntime.so
    };
    // Nothing is created here. The record names a library in this place while the real file sits
    // in the runtime folder.
    const fs::path old_dir = root / "moved-away";
    // Each case departs in one way from an installation that would count. A wrong record still
    // resolves, because the folder candidate does not need a matching record; even an id outside
    // the catalogue is found. The empty library is the exception, since a file of length 0 is not
    // accepted there either.
    const Case cases[] = {
        {"stale version", {.id = "onnxruntime", .version = "1.24.0"}, "onnxruntime", true},
        {"moved directory",
         {.id = "onnxruntime", .record_library = old_dir / "onnxruntime" / "libonnxruntime.so"},
         "onnxruntime",
         true},
        {"relative library",
         {.id = "onnxruntime", .record_library = "onnxruntime/libonnxruntime.so"},
         "onnxruntime",
         true},
        {"other component", {.id = "onnxruntime", .component = "cuda"}, "onnxruntime", true},
        {"rocm at 1.22.1",
         {.id = "onnxruntime-rocm", .version = "1.22.1", .component = "rocm"},
         "onnxruntime-rocm",
         true},
        {"migraphx at 1.23.2",
         {.id = "onnxruntime-migraphx", .version = "1.23.2", .component = "migraphx"},
         "onnxruntime-migraphx",
         true},
        {"not a catalogue id", {.id = "onnxruntime-custom"}, "onnxruntime-custom", true},
        {"empty library", {.id = "onnxruntime", .library_bytes = ""}, "onnxruntime", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's build, which could otherwise be listed or resolved in place
        // of this one.
        fs::remove_all(dir);
        install_fake_runtime(dir, c.install);
        EXPECT_TRUE(listed().empty());
        if (c.resolves) {
            EXPECT_EQ(resolved(c.query), dir / c.install.id / "libonnxruntime.so");
        } else {
            EXPECT_FALSE(resolved(c.query));
        }
    }
}

TEST_F(InstalledRuntimes, BrokenRecordsAreLeftOut) {
    // Holds four of the five required keys, so each case can add its own library line or leave it
    // out. Its first line, "format = 1\n", is 11 characters long, which is why substr(11) drops
    // exactly that line.
    const std::string good = "format = 1\nid = \"onnxruntime\"\ncomponent = \"cpu\"\nversion = \"1.24.1\"\n";
    const std::string library =
        "library = \"" + (dir / "onnxruntime" / "libonnxruntime.so").string() + "\"\n";
    struct Case {
        std::string name;
        std::string record; // empty: no record file
        bool listed;
    };
    // The last three cases fix how the library path is compared: doubled and trailing separators
    // still match the expected path, but a "." element does not, although it leads to the same
    // file.
    const Case cases[] = {
        {"no record", "", false},
        {"format 2", "format = 2\n" + good.substr(11) + library, false},
        {"no library key", good, false},
        {"not TOML", good + library + "=\n", false},
        {"not UTF-8", good + library + "# \xff\n", false},
        {"extra key, no source_url or time", good + library + "extra = 1\n", true},
        {"doubled separators", good + "library = \"" + dir.string() + "//onnxruntime///libonnxruntime.so\"\n",
         true},
        {"trailing separator", good + "library = \"" + dir.string() + "/onnxruntime/libonnxruntime.so/\"\n",
         true},
        {"a dot element", good + "library = \"" + dir.string() + "/./onnxruntime/libonnxruntime.so\"\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "onnxruntime");
        write_file(dir / "onnxruntime" / "libonnxruntime.so", "ELF");
        if (!c.record.empty()) {
            write_file(dir / "onnxruntime" / kRuntimeRecordName, c.record);
        }
        EXPECT_EQ(listed().size(), c.listed ? 1u : 0u);
        // Found either way, by the folder candidate.
        EXPECT_EQ(resolved("onnxruntime"), dir / "onnxruntime" / "libonnxruntime.so");
    }
}

TEST_F(InstalledRuntimes, LibraryLinksAreFollowed) {
    install_fake_runtime(dir, {.id = "onnxruntime"});
    const fs::path library = dir / "onnxruntime" / "libonnxruntime.so";
    const fs::path real = dir / "onnxruntime" / "libonnxruntime.so.1.24.1";
    fs::rename(library, real);
    // The target is a bare file name, which the system resolves against the link's own folder.
    fs::create_symlink("libonnxruntime.so.1.24.1", library);
    EXPECT_EQ(listed().size(), 1u);
    // The answer is the path of the link, not of the versioned file behind it.
    EXPECT_EQ(resolved("onnxruntime"), library);
    // A link to an empty file, a link to a folder and a dangling link do not.
    for (const auto& make_target : std::vector<std::function<void()>>{
             [&] { write_file(real, ""); }, [&] { fs::remove(real), fs::create_directory(real); },
             [&] { fs::remove(real); }}) {
        // The targets build on one another, so their order matters: the file is emptied, then
        // replaced by a folder, and then that empty folder is removed, which leaves the link
        // dangling.
        make_target();
        EXPECT_TRUE(listed().empty());
        EXPECT_FALSE(resolved("onnxruntime"));
    }
}

TEST_F(InstalledRuntimes, RootLevelLibraryIsTheLastResort) {
    write_file(dir / "libonnxruntime.so", "ELF");
    // The record matches, but the empty library rules out this build's own folder, so its lookup
    // must go on to the root-level file.
    install_fake_runtime(dir, {.id = "onnxruntime-gpu", .component = "cuda", .library_bytes = ""});
    install_fake_runtime(dir, {.id = "onnxruntime-openvino", .component = "openvino"});
    EXPECT_EQ(resolved("onnxruntime"), dir / "libonnxruntime.so");
    EXPECT_EQ(resolved("onnxruntime-gpu"), dir / "libonnxruntime.so");
    EXPECT_EQ(resolved("anything"), dir / "libonnxruntime.so");
    // A usable library in the build's own folder wins over the one at the root.
    EXPECT_EQ(resolved("onnxruntime-openvino"), dir / "onnxruntime-openvino" / "libonnxruntime.so");
    // The root-level file must have content as well. Once it is emptied, nothing is left to fall
    // back on.
    write_file(dir / "libonnxruntime.so", "");
    EXPECT_FALSE(resolved("onnxruntime"));
}

TEST_F(InstalledRuntimes, EntriesSharingAnIdShareTheRecord) {
    std::string text = builtin_runtime_catalog_text().data();
    // The added entry repeats the id, component and version of the built-in one and differs in its
    // url.
    text += "\n[[runtimes]]\nid = \"onnxruntime\"\ncomponent = \"cpu\"\nos = \"linux\"\narch = \"x86_64\"\n"
            "version = \"1.24.1\"\narchive = \"zip\"\nurl = \"https://example.invalid/second\"\n";
    const auto catalog = parse_runtime_catalog(text);
    ASSERT_TRUE(catalog) << catalog.error();
    install_fake_runtime(dir, {.id = "onnxruntime"});
    // One folder on disk gives two equal lines, one for each catalogue entry with that id. The
    // record's url is not the second entry's, so a differing url does not keep a build out of the
    // list.
    EXPECT_EQ(installed_listing(*catalog, dir),
              (std::vector<std::string>{"onnxruntime@1.24.1:onnxruntime/libonnxruntime.so",
                                        "onnxruntime@1.24.1:onnxruntime/libonnxruntime.so"}));
}

} // namespace
} // namespace editor::runtime
