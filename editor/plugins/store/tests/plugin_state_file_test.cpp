// "state.toml": exact writer output, what the reader accepts and refuses,
// and every written file read back by Python's tomllib.
#include "editor/plugins/store/plugin_state_file.h"

#include "base/json_reader.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace editor::plugins {
namespace {

namespace fs = std::filesystem;

// Turns maps from plugin id to on or off into TOML text and back, and checks both directions. The
// writer's text is compared byte for byte, saved files are read by Python and by the loader, and
// the loader is also given hand-written good and bad input. Each case works in its own temp
// directory, where the data folder is only named and not created. A test that needs a file
// beforehand has to create the folders itself, while saving makes them on its own.
struct DataDir {
    test_support::TempDir temp{"velmora-state"};
    AppPaths paths;
    DataDir() { paths.data_dir = temp / "data"; }
};

// The quoting depends on the key. Letters, digits, hyphen and underscore stay bare; a key with a
// dot is quoted, since TOML would read a bare a.pkg as a table a holding pkg. A backslash selects
// a literal string in single quotes unless the key also holds an apostrophe or a control
// character; then double quotes with escapes are used. The empty key must be quoted to be valid.
TEST(PluginStateFile, WriterOrderAndQuoting) {
    const struct {
        std::map<std::string, bool> enabled;
        const char* text;
    } cases[] = {
        {{}, "[enabled]\n"},
        {{{"b-pkg", true}, {"a.pkg", false}}, "[enabled]\n\"a.pkg\" = false\nb-pkg = true\n"},
        {{{"Under_score-9", true}}, "[enabled]\nUnder_score-9 = true\n"},
        {{{"back\\slash", true}}, "[enabled]\n'back\\slash' = true\n"},
        // A literal string cannot hold an apostrophe nor a control character.
        {{{"it's\\x", true}}, "[enabled]\n\"it's\\\\x\" = true\n"},
        {{{"tab\t\\", false}}, "[enabled]\n\"tab\\t\\\\\" = false\n"},
        {{{"say \"hi\"", true}}, "[enabled]\n\"say \\\"hi\\\"\" = true\n"},
        {{{"", true}}, "[enabled]\n\"\" = true\n"},
    };
    // Lines follow the map's sorted order: b-pkg is listed first in its row and is written after
    // a.pkg.
    for (const auto& c : cases) {
        EXPECT_EQ(state_file_text(PluginStateFile{c.enabled}), c.text);
    }
}

TEST(PluginStateFile, WrittenFilesReadBackTheSameMapInTomllib) {
    // These keys hold quotes, backslashes, non-ASCII text, a newline and the control characters
    // 0x01 and 0x7F. TOML does not allow such control characters raw in a string, so tomllib would
    // refuse the file if the writer left them unescaped.
    const std::map<std::string, bool> maps[] = {
        {},
        {{"a.pkg", false}, {"b-pkg", true}},
        {{"lang.vi.core", true}, {"dots.in.id", false}, {"say \"hi\"", true}},
        {{"back\\slash", true}, {"it's", false}, {"it's\\both", true}, {"\\", false}},
        {{"ti\u1EBFng.vi\u1EC7t", true}, {"\u65E5\u672C", false}, {"ctl\x01\x7f", true}, {"nl\nx\\", false}},
    };
    const char* script = "import json, sys, tomllib\n"
                         "with open(sys.argv[1], 'rb') as f:\n"
                         "    print(json.dumps(tomllib.load(f)['enabled']))\n";
    for (const auto& map : maps) {
        DataDir dir;
        ASSERT_TRUE(PluginStateFile{map}.save(dir.paths));
        const auto read = test_support::run_python(script, {state_file_path(dir.paths).string()});
        ASSERT_EQ(read.status, 0) << read.err << test_support::read_file(state_file_path(dir.paths));
        auto json = base::parse_json_text(read.out);
        ASSERT_TRUE(json);
        std::map<std::string, bool> seen;
        // Collected into a map again, so the order in which Python prints the keys does not
        // matter. get<bool> throws if a value came back as another type.
        for (const auto& [key, value] : json->value.items()) {
            seen[key] = value.get<bool>();
        }
        EXPECT_EQ(seen, map);
        EXPECT_EQ(PluginStateFile::load(dir.paths).enabled, map);
    }
}

// Unusable input yields an empty map and no error. It is all or nothing: with a = true next to b =
// "yes", the good entry is dropped as well. Unknown keys such as version do no harm, and an inline
// table counts the same as a section.
TEST(PluginStateFile, LoadingNeverFails) {
    const struct {
        const char* name;
        const char* text; // nullptr: no file
        std::map<std::string, bool> enabled;
    } cases[] = {
        {"no file", nullptr, {}},
        {"quoted id with a dot", "[enabled]\n\"a.pkg\" = false\n", {{"a.pkg", false}}},
        {"inline table and other keys",
         "version = 3\nenabled = { x = true, \"y.z\" = false }\n",
         {{"x", true}, {"y.z", false}}},
        {"no enabled table", "other = 1\n", {}},
        {"one value a string", "[enabled]\na = true\nb = \"yes\"\n", {}},
        {"enabled not a table", "enabled = true\n", {}},
        {"repeated enabled", "[enabled]\na = true\n[enabled]\nb = true\n", {}},
        {"syntax error", "[enabled\n", {}},
        {"not UTF-8", "[enabled]\n\"\xff\" = true\n", {}},
    };
    for (const auto& c : cases) {
        DataDir dir;
        // For the case without a file not even the folders are made, so the loader meets a missing
        // path from the data folder down.
        if (c.text != nullptr) {
            fs::create_directories(dir.paths.data_dir / "plugins");
            test_support::write_file(state_file_path(dir.paths), c.text);
        }
        EXPECT_EQ(PluginStateFile::load(dir.paths).enabled, c.enabled) << c.name;
        if (c.text == nullptr) {
            // Loading must not create the file as a side effect.
            EXPECT_FALSE(fs::exists(state_file_path(dir.paths)));
        }
    }
}

// A plain file stands where saving needs a folder. The save has to report the system's error and
// must not remove the file to make room.
TEST(PluginStateFile, SavingOverAPlainPluginsFileFailsAndLeavesIt) {
    DataDir dir;
    fs::create_directories(dir.paths.data_dir);
    test_support::write_file(dir.paths.data_dir / "plugins", "keep me");
    const auto saved = PluginStateFile{{{"a", true}}}.save(dir.paths);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Not a directory (os error 20)");
    EXPECT_EQ(test_support::read_file(dir.paths.data_dir / "plugins"), "keep me");

    // Saving replaces an earlier file whole, comments and other keys included.
    DataDir other;
    fs::create_directories(other.paths.data_dir / "plugins");
    test_support::write_file(state_file_path(other.paths), "# mine\nextra = 1\n[enabled]\nold = true\n");
    // What is saved comes from the map in memory alone. The entry old is gone too, so a caller
    // that wants to keep earlier entries has to load them first.
    ASSERT_TRUE((PluginStateFile{{{"new", false}}}.save(other.paths)));
    EXPECT_EQ(test_support::read_file(state_file_path(other.paths)), "[enabled]\nnew = false\n");
}

} // namespace
} // namespace editor::plugins
