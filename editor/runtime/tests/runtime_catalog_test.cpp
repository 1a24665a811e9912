// The runtime catalogue: its reading and checks over a table of catalogue
// texts (Python's tomllib says which are TOML at all), the search of the four
// places over temporary folders, the host lookups and the provider table.
#include "editor/runtime/runtime_catalog.h"

#include "editor/runtime/tests/tomllib_verdicts.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace editor::runtime {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// One build written as a [[runtimes]] table.
std::string runtime_entry_text(std::string_view id, std::string_view version,
                               std::string_view archive = "zip", std::string_view extra = "") {
    // The extra lines go last, so they are read as keys of this same entry. The text ends in a
    // newline, which lets callers join entries with +. Id, version and archive go in unescaped, so
    // a quote or backslash in them would change the TOML.
    return fmt::format("[[runtimes]]\nid = \"{}\"\ncomponent = \"cpu\"\nos = \"linux\"\narch = \"x86_64\"\n"
                       "version = \"{}\"\narchive = \"{}\"\nurl = \"https://example.invalid/a\"\n{}\n",
                       id, version, archive, extra);
}

// Pins the built-in catalogue itself: a change to its entries or their order has to be made here
// too.
TEST(RuntimeCatalog, BuiltInCatalogueListsTheHostBuildsInOrder) {
    const auto catalog = parse_runtime_catalog(builtin_runtime_catalog_text());
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->runtimes.size(), 8u);
    std::vector<std::string> host;
    for (const RuntimeMetadata* entry : host_runtimes(*catalog)) {
        host.push_back(entry->id + "@" + entry->version + "/" + entry->archive);
    }
    EXPECT_EQ(host,
              (std::vector<std::string>{"onnxruntime@1.24.1/tar_gz", "onnxruntime-gpu@1.24.1/tar_gz",
                                        "onnxruntime-openvino@1.24.1/zip", "onnxruntime-rocm@1.22.1/zip",
                                        "onnxruntime-migraphx@1.23.2/zip"}));
    ASSERT_NE(host_runtime(*catalog), nullptr);
    // Compares addresses, not contents: the lookup hands out a pointer into the catalogue's own
    // list, so the catalogue must outlive it.
    EXPECT_EQ(host_runtime(*catalog), &catalog->runtimes[0]);
    for (const RuntimeMetadata& entry : catalog->runtimes) {
        // Nothing that could not be verified: every install is refused.
        EXPECT_EQ(entry.url, "");
        EXPECT_FALSE(entry.expected_size);
        EXPECT_FALSE(entry.sha256);
    }
    // Three of the eight builds are not for the host; this one shows that another system's entries
    // are kept in the parsed list.
    EXPECT_EQ(catalog->runtimes[5].os, "windows");
}

// The file in the source tree and the built-in text must match byte for byte, so edit both
// together.
TEST(RuntimeCatalog, ShippedCatalogueIsTheBuiltInText) {
    const std::string shipped =
        test_support::read_file(fs::path(VELMORA_SOURCE_DIR) / "metadata" / "runtimes" / "catalog.toml");
    EXPECT_EQ(shipped, builtin_runtime_catalog_text());
}

// Runs one table through expect_catalogue_verdicts, which also asks tomllib about every text, so a
// new case needs a right TOML verdict as well as a right message.
TEST(RuntimeCatalog, TextsAndTheirVerdicts) {
    // Ends in a colon and a space, so a case that gives this alone as its error matches by its
    // start, and the message must go on after it.
    const std::string invalid = "ONNX Runtime catalog is valid: ";
    const std::string unsupported = "ONNX Runtime catalog contains an unsupported version or archive";
    struct Case {
        std::string name;
        std::string text;
        std::string error; // empty: loads; else the whole message, or its start when it ends in ": "
        // Compared only for a case that loads; a failing case leaves it at 0.
        std::size_t entries = 0;
    };
    // The format is checked before the entries: format 2 with a bad build reports the format.
    // 4294967297 is 2^32 + 1, which would wrap to the valid 1 if it were narrowed to 32 bits
    // before the range check. Versions are judged by id: 1.22.1 loads for onnxruntime-rocm but not
    // for onnxruntime-migraphx, and 1.23.2 loads for onnxruntime-migraphx but not for
    // onnxruntime-gpu. Unknown keys are let through at the top level and inside an entry.
    const std::vector<Case> cases = {
        {"empty file", "", invalid + "missing field `format`"},
        {"format 2", "format = 2\nruntimes = []\n", "unsupported ONNX Runtime catalog format 2; expected 1"},
        {"format 0", "format = 0\nruntimes = []\n", "unsupported ONNX Runtime catalog format 0; expected 1"},
        {"format as text", "format = \"1\"\nruntimes = []\n", invalid},
        {"format beyond u32", "format = 4294967297\nruntimes = []\n",
         invalid + "invalid value: integer `4294967297`, expected u32 for key `format`"},
        {"negative format", "format = -1\nruntimes = []\n", invalid},
        {"no runtimes", "format = 1\n", invalid + "missing field `runtimes`"},
        {"runtimes a table", "format = 1\n[runtimes]\nid = \"x\"\n", invalid},
        {"empty runtimes", "format = 1\nruntimes = []\n", "", 0},
        {"not TOML", "format = 1\nruntimes = [\n", invalid + "TOML parse error at line "},
        {"duplicate key", "format = 1\nformat = 1\nruntimes = []\n", invalid + "TOML parse error at line "},
        {"one build", "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1"), "", 1},
        {"release candidate", "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.0-rc1"), "", 1},
        {"version 1.24", "format = 1\n" + runtime_entry_text("onnxruntime", "1.24"), unsupported},
        {"version 1.25.0", "format = 1\n" + runtime_entry_text("onnxruntime", "1.25.0"), unsupported},
        {"1.23.2 for gpu", "format = 1\n" + runtime_entry_text("onnxruntime-gpu", "1.23.2"), unsupported},
        {"1.22.1 for migraphx", "format = 1\n" + runtime_entry_text("onnxruntime-migraphx", "1.22.1"),
         unsupported},
        {"1.22.1 for rocm", "format = 1\n" + runtime_entry_text("onnxruntime-rocm", "1.22.1"), "", 1},
        {"1.23.2 for migraphx", "format = 1\n" + runtime_entry_text("onnxruntime-migraphx", "1.23.2"), "", 1},
        {"archive tar.gz", "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1", "tar.gz"),
         unsupported},
        {"archive ZIP", "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1", "ZIP"), unsupported},
        {"bad second entry",
         "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1") + runtime_entry_text("x", "2.0.0"),
         unsupported},
        {"format 2 with a bad entry", "format = 2\n" + runtime_entry_text("x", "2.0.0"),
         "unsupported ONNX Runtime catalog format 2; expected 1"},
        {"extra keys",
         "format = 1\nnotes = \"top\"\n" + runtime_entry_text("onnxruntime", "1.24.1", "zip", "notes = 3"),
         "", 1},
        {"size and digest",
         "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1", "zip",
                                             "expected_size = 12\nsha256 = \"" + std::string(64, 'a') + "\""),
         "", 1},
        {"negative size",
         "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1", "zip", "expected_size = -1"),
         invalid + "invalid value: integer `-1`, expected u64 for key `expected_size` in runtimes[0]"},
        {"size as text",
         "format = 1\n" + runtime_entry_text("onnxruntime", "1.24.1", "zip", "expected_size = \"1\""),
         invalid},
        {"number id",
         "format = 1\n[[runtimes]]\nid = 7\ncomponent = \"cpu\"\nos = \"linux\"\narch = \"x86_64\"\n"
         "version = \"1.24.1\"\narchive = \"zip\"\nurl = \"\"\n",
         invalid +
             "invalid type: integer `7`, expected a string for key `id` in runtimes[0] at line 3, column 6"},
        {"missing url",
         "format = 1\n[[runtimes]]\nid = \"onnxruntime\"\ncomponent = \"cpu\"\nos = \"linux\"\narch = "
         "\"x86_64\"\n"
         "version = \"1.24.1\"\narchive = \"zip\"\n",
         invalid + "missing field `url` in runtimes[0]"},
        {"inline tables",
         "format = 1\nruntimes = [{id = \"onnxruntime\", component = \"cpu\", os = \"linux\", arch = "
         "\"x86_64\", "
         "version = \"1.24.1\", archive = \"tar_gz\", url = \"\"}, {id = \"onnxruntime-rocm\", component = "
         "\"rocm\", os = \"linux\", arch = \"x86_64\", version = \"1.22.1\", archive = \"zip\", url = "
         "\"\"}]\n",
         "", 2},
    };
    editor::runtime::test::expect_catalogue_verdicts(
        cases, invalid, [](const std::string& text) { return parse_runtime_catalog(text); },
        [](const Case& c, const auto& catalog) { EXPECT_EQ(catalog.runtimes.size(), c.entries); });
}

// The parser does not trim or check ids and digests: a leading space, a path-like id and a digest
// too short for SHA-256 come back unchanged, so code that uses them gets the raw text.
TEST(RuntimeCatalog, TextsAreKeptAsWritten) {
    const auto catalog =
        parse_runtime_catalog("format = 1\n" +
                              runtime_entry_text(" onnxruntime", "1.24.1", "zip",
                                                 "expected_size = 18446744073709551615\nsha256 = \"ABC\"") +
                              runtime_entry_text("../x", "1.24.1"));
    // toml++ reads 64-bit signed integers: the largest u64 is out of its range.
    ASSERT_FALSE(catalog);
    // The same text with 2^63 - 1, the largest signed 64-bit integer, which is therefore the
    // largest size a catalogue can state.
    const auto kept =
        parse_runtime_catalog("format = 1\n" +
                              runtime_entry_text(" onnxruntime", "1.24.1", "zip",
                                                 "expected_size = 9223372036854775807\nsha256 = \"ABC\"") +
                              runtime_entry_text("../x", "1.24.1"));
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->runtimes[0].id, " onnxruntime");
    EXPECT_EQ(kept->runtimes[0].expected_size, 9223372036854775807ull);
    EXPECT_EQ(kept->runtimes[0].sha256, "ABC");
    EXPECT_EQ(kept->runtimes[1].id, "../x");
}

TEST(RuntimeCatalog, HostLookupsTakeTheFirstMatch) {
    std::string text = "format = 1\n";
    text += runtime_entry_text("onnxruntime", "1.24.1");
    // Same id again, another url: every lookup finds the first.
    text += runtime_entry_text("onnxruntime", "1.24.2");
    text += "[[runtimes]]\nid = \"w\"\ncomponent = \"cpu\"\nos = \"windows\"\narch = \"x86_64\"\nversion = "
            "\"1.24.1\"\narchive = \"zip\"\nurl = \"\"\n";
    const auto catalog = parse_runtime_catalog(text);
    ASSERT_TRUE(catalog) << catalog.error();
    // Counts both onnxruntime entries, as a repeated id is not dropped, and leaves out the windows
    // one. The count of 2 holds on a linux x86_64 host.
    EXPECT_EQ(host_runtimes(*catalog).size(), 2u);
    ASSERT_NE(host_runtime(*catalog), nullptr);
    // The two linux builds share an id and differ in version, so the version tells which one was
    // returned.
    EXPECT_EQ(host_runtime(*catalog)->version, "1.24.1");

    const auto empty = parse_runtime_catalog("format = 1\nruntimes = []\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(host_runtimes(*empty).empty());
    EXPECT_EQ(host_runtime(*empty), nullptr);
    // A linux build is present, but its id is not onnxruntime, and host_runtime looks for that id
    // rather than for whatever build comes first.
    const auto gpu_only = parse_runtime_catalog(
        "format = 1\n[[runtimes]]\nid = \"onnxruntime-gpu\"\ncomponent = \"cuda\"\nos = \"linux\"\narch = "
        "\"x86_64\"\nversion = \"1.24.1\"\narchive = \"zip\"\nurl = \"\"\n");
    ASSERT_TRUE(gpu_only);
    EXPECT_EQ(host_runtime(*gpu_only), nullptr);
}

// The four provider names must agree on one family: cpu and unknown names do not count, and two
// different families give no id.
TEST(RuntimeCatalog, ProviderFamilies) {
    struct Case {
        std::array<std::string_view, 4> providers;
        std::optional<std::string_view> id;
    };
    // In the second row cuda, named twice beside cpu, gives onnxruntime-gpu, since a repeated
    // family counts once. openvino_npu, openvino_gpu and openvino_auto are one family, and plain
    // openvino belongs to it too. Case and spelling matter: CUDA and openvin name no family, so
    // their row falls back to onnxruntime. The last row shows that three against one is still a
    // conflict.
    const Case cases[] = {
        {{"cpu", "cpu", "cpu", "cpu"}, "onnxruntime"},
        {{"cuda", "cpu", "cuda", "cpu"}, "onnxruntime-gpu"},
        {{"openvino_npu", "openvino_gpu", "cpu", "openvino_auto"}, "onnxruntime-openvino"},
        {{"cuda", "openvino_cpu", "cpu", "cpu"}, std::nullopt},
        {{"rocm", "migraphx", "cpu", "cpu"}, std::nullopt},
        {{"migraphx", "migraphx", "migraphx", "migraphx"}, "onnxruntime-migraphx"},
        {{"cpu", "rocm", "cpu", "cpu"}, "onnxruntime-rocm"},
        {{"cpu", "cpu", "cpu", "openvino"}, "onnxruntime-openvino"},
        {{"CUDA", "openvin", "", "tensorrt"}, "onnxruntime"}, // no family named
        {{"cuda", "cuda", "cuda", "rocm"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::PrintToString(std::vector<std::string>(c.providers.begin(), c.providers.end())));
        EXPECT_EQ(runtime_id_for_providers(c.providers), c.id);
    }
}

// The search over the four places, each built in a temporary folder.
struct RuntimeCatalogSearch : ::testing::Test {
    TempDir work{"velmora-cwd"};
    TempDir data{"velmora-data"};
    TempDir exe{"velmora-exe"};
    // Declared after exe and data because members are initialised in order and this one reads both
    // paths.
    AppPaths paths = AppPaths::portable_layout(exe.path(), data.path());

    // The index is the search rank, 0 first to 3 last, and is not range-checked here.
    fs::path place(int index) const { return runtime_catalog_candidates(work.path(), paths)[index]; }
    void put(int index, std::string_view text) const {
        // The temporary folders start without these subfolders; ones that exist already are left
        // alone.
        fs::create_directories(place(index).parent_path());
        write_file(place(index), text);
    }
    std::string loaded() const { return load_runtime_catalog_text(work.path(), paths); }
};

TEST_F(RuntimeCatalogSearch, CandidatesInOrder) {
    // Two places lie under the working folder, then one under data and one under the program's
    // folder; a change of order here changes which file wins.
    const std::vector<fs::path> candidates = runtime_catalog_candidates(work.path(), paths);
    EXPECT_EQ(candidates, (std::vector<fs::path>{
                              work / "metadata/runtimes/catalog.toml", work / "data/runtimes/catalog.toml",
                              data / "runtimes/catalog.toml", exe / "metadata/runtimes/catalog.toml"}));
}

TEST_F(RuntimeCatalogSearch, NoFileGivesTheBuiltInText) {
    EXPECT_EQ(loaded(), builtin_runtime_catalog_text());
}

TEST_F(RuntimeCatalogSearch, EachPlaceIsReadWhenTheEarlierOnesAreMissing) {
    // Counts down so that each new file outranks those already there: at i = 1, places 1, 2 and 3
    // exist and place 1 must win. Counting up would leave place 0 winning from the first step.
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        put(i, fmt::format("# place {}\n", i));
        EXPECT_EQ(loaded(), fmt::format("# place {}\n", i));
    }
}

TEST_F(RuntimeCatalogSearch, FirstReadableWinsEvenWhenInvalid) {
    put(0, "format = 2\nruntimes = []\n");
    put(2, "format = 1\nruntimes = []\n");
    const std::string text = loaded();
    EXPECT_EQ(text, "format = 2\nruntimes = []\n");
    // The search does not judge the text; the unsupported format shows up when the text is parsed.
    EXPECT_EQ(parse_runtime_catalog(text).error(), "unsupported ONNX Runtime catalog format 2; expected 1");
    // An empty file is still readable, so it wins and gives an empty text, not the built-in one.
    put(0, "");
    EXPECT_EQ(loaded(), "");
}

TEST_F(RuntimeCatalogSearch, UnreadableCandidatesAreSkipped) {
    // The fallback for the three checks below, which each spoil place 0 in another way.
    put(1, "# second\n");
    // A folder named catalog.toml.
    fs::create_directories(place(0));
    EXPECT_EQ(loaded(), "# second\n");
    // The folder has to go before a file can be written under the same name; remove deletes it
    // because it is empty.
    fs::remove(place(0));
    // Not UTF-8.
    put(0, "format = 1 # \xff\n");
    // One 0xFF byte, even inside a TOML comment, is enough to pass the file over.
    EXPECT_EQ(loaded(), "# second\n");
    // No permission to read: skipped, except for root, who may read it.
    put(0, "# first\n");
    ASSERT_EQ(::chmod(place(0).c_str(), 0), 0);
    EXPECT_EQ(loaded(), ::geteuid() == 0 ? "# first\n" : "# second\n");
}

} // namespace
} // namespace editor::runtime
