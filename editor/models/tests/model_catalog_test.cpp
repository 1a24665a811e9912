// The voice-model catalogue: reading and checks over a table of texts (with
// Python's tomllib as the judge of which are TOML), the search of the four
// places, and the lookups by id, by folder and for the default model.
#include "editor/models/model_catalog.h"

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

namespace editor::models {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// One [[models]] table with the required keys and `extra` lines.
std::string model_entry_text(std::string_view id, std::string_view extra = "") {
    // The new entry ends in a newline, so calls can be joined with + to build several [[models]]
    // tables. `extra` lands after the last required key, inside the same table, and holds whole
    // `key = value` lines. The id goes between the quotes unescaped, so it must not hold a quote
    // or a backslash.
    return fmt::format("[[models]]\nid = \"{}\"\nname = \"{} name\"\nversion = \"1.0.0\"\n"
                       "archive_url = \"https://example.invalid/{}.zip\"\nlicenses = [\"L\"]\n{}\n",
                       id, id, id, extra);
}

// The usual head of a catalogue: format and the licence list.
const std::string kCatalogHead =
    "format = 1\nlicenses = [{id = \"L\", name = \"Licence\", url = \"https://example.invalid/l\"}]\n";

// Each row pairs a whole catalogue text with the message it must give, so a new rule of the reader
// needs only a new row.
TEST(ModelCatalog, TextsAndTheirVerdicts) {
    // Used alone as an expected error it ends in ": ", so just the start of the message is
    // compared; rows that append more text pin the full wording.
    const std::string invalid = "model catalog must be valid: ";
    struct Case {
        std::string name;
        std::string text;
        std::string error; // empty: loads; ending in ": " or "line ": the start of the message
    };
    const std::vector<Case> cases = {
        {"empty file", "", invalid + "missing field `format`"},
        {"format 2", "format = 2\nmodels = []\nlicenses = []\n",
         "unsupported model catalog format 2; expected 1"},
        {"format beyond u32", "format = 4294967296\nmodels = []\nlicenses = []\n", invalid},
        {"format as text", "format = \"1\"\nmodels = []\nlicenses = []\n", invalid},
        {"no models", "format = 1\nlicenses = []\n", invalid + "missing field `models`"},
        {"no licenses", "format = 1\nmodels = []\n", invalid + "missing field `licenses`"},
        {"empty lists", "format = 1\nmodels = []\nlicenses = []\n", ""},
        {"not TOML", "format = 1\nmodels = [\n", invalid + "TOML parse error at line "},
        {"one model", kCatalogHead + model_entry_text("MIRAL"), ""},
        {"optional keys",
         kCatalogHead + model_entry_text("MIRAL", "display_name = \"ミラル\"\nface_file = \"miral.png\"\n"
                                                  "expected_size = 10\nsha256 = \"ab\"\ndefault = true\n"
                                                  "unknown = {a = 1}\n"),
         ""},
        {"unknown top-level key", "colour = \"blue\"\n" + kCatalogHead + model_entry_text("MIRAL"), ""},
        {"no archive_url",
         kCatalogHead + "[[models]]\nid = \"A\"\nname = \"A\"\nversion = \"1\"\nlicenses = []\n",
         invalid + "missing field `archive_url` in models[0]"},
        {"no id",
         kCatalogHead + "[[models]]\nname = \"A\"\nversion = \"1\"\narchive_url = \"\"\nlicenses = []\n",
         invalid + "missing field `id` in models[0]"},
        {"no licences on a model",
         kCatalogHead + "[[models]]\nid = \"A\"\nname = \"A\"\nversion = \"1\"\narchive_url = \"\"\n",
         invalid + "missing field `licenses` in models[0]"},
        {"number version",
         kCatalogHead + model_entry_text("A").replace(model_entry_text("A").find("\"1.0.0\""), 7, "1"),
         invalid + "invalid type: integer `1`, expected a string for key `version` in models[0] at line 6, "
                   "column 11"},
        {"default as text", kCatalogHead + model_entry_text("A", "default = \"yes\""), invalid},
        {"negative size", kCatalogHead + model_entry_text("A", "expected_size = -5"),
         invalid + "invalid value: integer `-5`, expected u64 for key `expected_size` in models[0]"},
        {"licence without url", "format = 1\nmodels = []\nlicenses = [{id = \"L\", name = \"N\"}]\n",
         invalid + "missing field `url` in licenses[0]"},
        {"licence id list holds a number",
         kCatalogHead + model_entry_text("A").replace(model_entry_text("A").find("[\"L\"]"), 5, "[1]"),
         invalid},
        {"anything goes in the texts",
         kCatalogHead + model_entry_text("..") + model_entry_text("..") +
             "[[models]]\nid = \"\"\nname = \"\"\nversion = \"\"\narchive_url = \"\"\nlicenses = "
             "[\"nowhere\"]\n",
         ""},
    };
    // The second callback does nothing, so this test is about verdicts and messages; the values of
    // the fields are compared in FieldsAsWritten.
    editor::runtime::test::expect_catalogue_verdicts(
        cases, invalid, [](const std::string& text) { return parse_model_catalog(text); },
        [](const Case&, const auto&) {});
}

// One entry with all the optional keys stands beside one with none, which shows both that values
// arrive unchanged and that an absent key stays distinct from an empty text or a zero.
TEST(ModelCatalog, FieldsAsWritten) {
    const auto catalog = parse_model_catalog(
        kCatalogHead +
        model_entry_text("MIRAL", "display_name = \"Miral (vi)\"\nface_file = \"miral.png\"\n"
                                  "expected_size = 123\nsha256 = \"AB\"\ndefault = true\n") +
        model_entry_text("nova"));
    // An ASSERT leaves the test at once, so the dereferences below are reached only with a loaded
    // catalogue.
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->models.size(), 2u);
    const ModelMetadata& miral = catalog->models[0];
    EXPECT_EQ(miral.id, "MIRAL");
    EXPECT_EQ(miral.name, "MIRAL name");
    EXPECT_EQ(miral.display_name, "Miral (vi)");
    EXPECT_EQ(miral.version, "1.0.0");
    EXPECT_EQ(miral.archive_url, "https://example.invalid/MIRAL.zip");
    EXPECT_EQ(miral.face_file, "miral.png");
    EXPECT_EQ(miral.expected_size, 123u);
    // The digest keeps its upper-case letters; reading does not normalise it.
    EXPECT_EQ(miral.sha256, "AB");
    EXPECT_TRUE(miral.is_default);
    EXPECT_EQ(miral.licenses, std::vector<std::string>{"L"});
    const ModelMetadata& nova = catalog->models[1];
    EXPECT_FALSE(nova.display_name);
    EXPECT_FALSE(nova.face_file);
    EXPECT_FALSE(nova.expected_size);
    EXPECT_FALSE(nova.sha256);
    EXPECT_FALSE(nova.is_default);
    EXPECT_EQ(catalog->licenses, (std::vector<ModelLicense>{{"L", "Licence", "https://example.invalid/l"}}));
}

// Reads the real catalogue from the source tree, so a change to that file has to be matched here.
TEST(ModelCatalog, ShippedCatalogueHoldsTheToneVoice) {
    const auto catalog = parse_model_catalog(
        test_support::read_file(fs::path(VELMORA_SOURCE_DIR) / "metadata" / "casts" / "catalog.toml"));
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->models.size(), 1u);
    EXPECT_EQ(catalog->models[0].id, "TONE");
    EXPECT_EQ(catalog->models[0].version, "1.0.0");
    // The key is required but may be empty, and this entry has neither size nor digest to go with
    // it.
    EXPECT_EQ(catalog->models[0].archive_url, "");
    EXPECT_FALSE(catalog->models[0].expected_size);
    EXPECT_FALSE(catalog->models[0].sha256);
    EXPECT_TRUE(catalog->models[0].licenses.empty());
    // With a single entry this holds whether or not it is marked as default, since the lookup
    // falls back to the first one.
    EXPECT_EQ(find_default_model(*catalog), &catalog->models[0]);
}

// The two lookups differ on purpose: by id the text must match exactly, while by path only the
// last folder name counts and ASCII case is ignored. The results are compared as pointers, so they
// must point into the catalogue itself and not at copies.
TEST(ModelCatalog, Lookups) {
    const auto catalog = parse_model_catalog(
        kCatalogHead + model_entry_text("MIRAL") + model_entry_text("Nova", "default = true") +
        model_entry_text("nova") + model_entry_text("ZED", "default = true"));
    ASSERT_TRUE(catalog) << catalog.error();
    const auto& m = catalog->models;
    struct Case {
        std::string query;
        const ModelMetadata* by_id;
        const ModelMetadata* by_path;
    };
    // "nova" shows the difference: its exact id is the third entry, but ignoring case "Nova" comes
    // earlier and wins by path. Outer spaces and a closing slash are dropped, so "  /models/miral/
    // " still finds MIRAL. The name must match as a whole, so NOVAX and NOV find nothing, and
    // neither does a path without a usable last name or one that is not UTF-8.
    const Case cases[] = {
        {"MIRAL", &m[0], &m[0]},
        {"miral", nullptr, &m[0]},
        {"/models/miral", nullptr, &m[0]},
        {"  /models/miral/  ", nullptr, &m[0]},
        {"Nova", &m[1], &m[1]},
        {"nova", &m[2], &m[1]}, // the first entry equal ignoring case
        {"/x/NOVA", nullptr, &m[1]},
        {"/x/NOVAX", nullptr, nullptr},
        {"/x/NOV", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/", nullptr, nullptr},
        {"/models/..", nullptr, nullptr},
        {std::string("/models/mir\xff"), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(find_model(*catalog, c.query), c.by_id);
        EXPECT_EQ(model_for_path(*catalog, c.query), c.by_path);
    }
    // Two defaults: the first is the default.
    EXPECT_EQ(find_default_model(*catalog), &m[1]);
    // The three ways of asking for the default, by pointer, reference and index, must agree on
    // Nova although ZED is marked too.
    EXPECT_EQ(&default_model(*catalog), &m[1]);
    EXPECT_EQ(default_model_index(*catalog), 1u);

    // Without a mark the first entry serves as the default.
    const auto no_default = parse_model_catalog(kCatalogHead + model_entry_text("A") + model_entry_text("B"));
    ASSERT_TRUE(no_default);
    EXPECT_EQ(find_default_model(*no_default), &no_default->models[0]);
    EXPECT_EQ(default_model_index(*no_default), 0u);

    // For an empty catalogue the pointer is null but the index is still 0, so an index of 0 does
    // not prove that there is an entry to read.
    const auto empty = parse_model_catalog("format = 1\nmodels = []\nlicenses = []\n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(find_default_model(*empty), nullptr);
    EXPECT_EQ(default_model_index(*empty), 0u);
}

// The romanized mode keeps to `name` even when a display name is set; the localized mode prefers
// the display name and falls back to `name` without one.
TEST(ModelCatalog, DisplayNames) {
    ModelMetadata model;
    model.name = "Miral";
    EXPECT_EQ(model_display_name(model, ModelNameMode::Romanized), "Miral");
    EXPECT_EQ(model_display_name(model, ModelNameMode::Localized), "Miral");
    model.display_name = "ミラル";
    EXPECT_EQ(model_display_name(model, ModelNameMode::Romanized), "Miral");
    EXPECT_EQ(model_display_name(model, ModelNameMode::Localized), "ミラル");
}

// GoogleTest builds a new fixture for each test, so no catalogue written by one test is seen by
// the next. The working, data and executable folders are kept apart so that a candidate shows
// which of them it came from.
struct ModelCatalogSearch : ::testing::Test {
    TempDir work{"velmora-cwd"};
    TempDir data{"velmora-data"};
    TempDir exe{"velmora-exe"};
    // Members are initialised in the order of declaration, so `exe` and `data` must stay above
    // this line.
    AppPaths paths = AppPaths::portable_layout(exe.path(), data.path());

    // Valid for indexes 0 to 3, in search order. The path is returned by value because the list it
    // is taken from is gone when the call ends.
    fs::path model_place(int index) const { return model_catalog_candidates(work.path(), paths)[index]; }
    void put_model_catalog(int index, std::string_view text) const {
        // Writing needs the parent folder; it is no error if the folder is there already, so a
        // place can be filled twice.
        fs::create_directories(model_place(index).parent_path());
        write_file(model_place(index), text);
    }
};

// The working folder comes first with two places, then the data folder, then the executable's
// folder. Nothing has been written, so the search fails and its message must name the places in
// that same order.
TEST_F(ModelCatalogSearch, CandidatesInOrderAndNoneFound) {
    EXPECT_EQ(model_catalog_candidates(work.path(), paths),
              (std::vector<fs::path>{work / "metadata/casts/catalog.toml", work / "data/models/catalog.toml",
                                     data / "models/catalog.toml", exe / "metadata/casts/catalog.toml"}));
    EXPECT_EQ(load_casts_catalog_text(work.path(), paths).error(),
              fmt::format("model catalog must be available at runtime; searched: {}, {}, {}, {}",
                          (work / "metadata/casts/catalog.toml").string(),
                          (work / "data/models/catalog.toml").string(),
                          (data / "models/catalog.toml").string(),
                          (exe / "metadata/casts/catalog.toml").string()));
}

TEST_F(ModelCatalogSearch, SearchedPathsAreShownAsLossyText) {
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 needs a second byte that the following slash is
    // not. Each therefore becomes one U+FFFD, the bytes ef bf bd, and the slash survives. None of
    // these folders is created, so the search runs to its error.
    const fs::path odd_work = work / std::string("w\xff");
    const AppPaths odd_paths = AppPaths::portable_layout(std::string("/e\xfe"), std::string("/d\xc3"));
    EXPECT_EQ(
        load_casts_catalog_text(odd_work, odd_paths).error(),
        fmt::format("model catalog must be available at runtime; searched: {0}/w\xef\xbf\xbd/metadata/casts/"
                    "catalog.toml, {0}/w\xef\xbf\xbd/data/models/catalog.toml, "
                    "/d\xef\xbf\xbd/models/catalog.toml, /e\xef\xbf\xbd/metadata/casts/catalog.toml",
                    work.path().string()));
}

TEST_F(ModelCatalogSearch, FirstReadableWinsAndTheRestAreNotRead) {
    // Filling from the last place to the first leaves the later ones present: at 1, places 2 and 3
    // still hold their texts and must lose to place 1. Counting upwards, place 0 would win from
    // the start and the rest would go untested.
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        put_model_catalog(i, fmt::format("# place {}\n", i));
        // A text with only a comment has no `format` and would not parse, so this also shows that
        // the search hands back the text without checking it as a catalogue.
        EXPECT_EQ(load_casts_catalog_text(work.path(), paths), fmt::format("# place {}\n", i));
    }
    // Even an invalid first catalogue ends the search.
    put_model_catalog(0, "format = 2\nmodels = []\nlicenses = []\n");
    EXPECT_EQ(parse_model_catalog(*load_casts_catalog_text(work.path(), paths)).error(),
              "unsupported model catalog format 2; expected 1");
}

// Covers three ways a candidate can fail to be read, a folder, broken UTF-8 and missing
// permission; each must pass the search on to the next place.
TEST_F(ModelCatalogSearch, UnreadableCandidatesAreSkipped) {
    put_model_catalog(2, "# data\n");
    fs::create_directories(model_place(0));            // a folder
    // 0xc3 opens a two-byte character, but 0x28 is an ordinary bracket and cannot complete it.
    put_model_catalog(1, std::string("# \xc3\x28\n")); // not UTF-8
    EXPECT_EQ(load_casts_catalog_text(work.path(), paths), "# data\n");
    // The folder has to go before a file can take its name; this call removes it only because it
    // is empty.
    fs::remove(model_place(0));
    put_model_catalog(0, "# first\n");
    ASSERT_EQ(::chmod(model_place(0).c_str(), 0), 0);
    // Root reads the file in spite of mode 0, so the expected text depends on the user running the
    // test. For others the search passes place 1 as well, which still holds the broken text, and
    // ends at place 2.
    EXPECT_EQ(load_casts_catalog_text(work.path(), paths), ::geteuid() == 0 ? "# first\n" : "# data\n");
}

} // namespace
} // namespace editor::models
