// Registries of whole plugins folders: scan rules, the cache and its
// invalidation under racing threads, language package order, and the WARN
// events as the log file keeps them.
#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/tests/package_fixtures.h"
#include "logging/process_logging.h"

#include "base/json_reader.h"
#include "test_support/log_entries.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace editor::plugins {
namespace {

namespace fs = std::filesystem;
using test::PluginsFolder;

// Builds small plugins folders on disk, loads them into registries and compares records, statuses
// and warnings with what the folder should give. Two helpers reduce a registry to its ids in
// record order and to its warning texts, so most checks are plain vector comparisons. Tests of the
// scan rules load without the cache; tests of the cache go through the cached load and drop their
// entries at the end. The log file test starts this same program again with an environment
// variable set, and a static initializer in that child does the load and exits before any test
// runs there.
std::vector<std::string> ids_of(const PluginRegistry& registry) {
    std::vector<std::string> ids;
    for (const PluginRecord& record : registry.records) {
        ids.push_back(record.manifest.id);
    }
    return ids;
}

// Reads the warnings in the form meant for the log and checks level and target of every line on
// the way, so each test that compares texts checks those as well. The checks are not fatal: the
// texts are still returned and compared.
std::vector<std::string> warning_texts(const PluginRegistry& registry) {
    std::vector<std::string> texts;
    for (const diagnostics::ParsedLogLine& line : registry.diagnostics_for_log()) {
        EXPECT_EQ(line.level, diagnostics::LogLevel::Warn);
        EXPECT_EQ(line.target, "velmora::plugin-loader");
        texts.push_back(line.text);
    }
    return texts;
}

// Ten entries lie in the folder and six records come out. The dangling link, the two plain files
// and id-mismatch give no record; of these, id-mismatch alone raises a warning. The package with
// the wrong digest raises a warning too but keeps its record.
TEST(PluginRegistry, ScanFollowsLinksSkipsFilesAndSortsById) {
    PluginsFolder folder;
    folder.add_all({"lang-vi", "importer", "hook-smooth", "disabled", "wrong-digest", "id-mismatch"});
    // A package outside the folder, reached through a link; a dangling link;
    // plain files.
    fs::copy(test::fixture_package("lang-ja"), folder.temp / "elsewhere", fs::copy_options::recursive);
    // The record must carry the path of the link inside the plugins folder, not the path of its
    // target, which the check on records[4] shows.
    fs::create_directory_symlink(folder.temp / "elsewhere", folder.plugins() / "linked");
    fs::create_directory_symlink(folder.temp / "gone", folder.plugins() / "dangling");
    test_support::write_file(folder.plugins() / "notes.txt", "x");
    // state.toml sits among the packages, so it is both an entry the scan has to pass over and the
    // source of the enabled map.
    test_support::write_file(folder.plugins() / "state.toml", "[enabled]\n\"import.demo\" = false\n");

    const auto registry = load_registry_uncached(folder.paths);
    EXPECT_EQ(ids_of(*registry), (std::vector<std::string>{"hook.off", "hook.smooth", "hook.wrong",
                                                           "import.demo", "lang.ja.core", "lang.vi.core"}));
    EXPECT_EQ(registry->state.enabled, (std::map<std::string, bool>{{"import.demo", false}}));
    // Index 3 rests on the sort by id: import.demo comes after the three hook ids. Its own package
    // is fine, and the entry in state.toml turns it off.
    EXPECT_EQ(registry->records[3].status, "disabled");
    EXPECT_EQ(registry->records[4].dir, folder.plugins() / "linked");
    // Warnings in the order raised, which is the listing's order.
    std::vector<std::string> expected;
    // os.listdir returns names unsorted, in whatever order the file system gives them. The
    // expected warnings are therefore built from a live listing and not written down in a fixed
    // order.
    const auto listing = test_support::run_python("import os,sys\nprint('\\n'.join(os.listdir(sys.argv[1])))",
                                                  {folder.plugins().string()});
    std::istringstream names(listing.out);
    for (std::string name; std::getline(names, name);) {
        if (name == "wrong-digest") {
            expected.push_back("hash mismatch for plugin `hook.wrong` at " +
                               (folder.plugins() / name).string());
        } else if (name == "id-mismatch") {
            expected.push_back("manifest id `hook.named` does not match plugin id `hook.other` at " +
                               (folder.plugins() / name).string());
        }
    }
    EXPECT_EQ(warning_texts(*registry), expected);
}

// Both packages carry one id, so a single record remains. Which one wins depends on the file
// system's order, so the test asks Python for the last name and derives the expected version from
// it.
TEST(PluginRegistry, DuplicateIdKeepsThePackageListedLast) {
    PluginsFolder folder;
    folder.add_all({"dup-first", "dup-second"});
    const auto listing = test_support::run_python("import os,sys\nprint(os.listdir(sys.argv[1])[-1])",
                                                  {folder.plugins().string()});
    // Cuts off the newline that print adds; otherwise the name would not match a folder.
    const std::string last = listing.out.substr(0, listing.out.find('\n'));
    const auto registry = load_registry_uncached(folder.paths);
    ASSERT_EQ(registry->records.size(), 1u);
    EXPECT_EQ(registry->records[0].dir, folder.plugins() / last);
    EXPECT_EQ(registry->records[0].manifest.version, last == "dup-first" ? "1.0.0" : "2.0.0");
    // The earlier package is replaced silently: a duplicate id is no reason for a warning.
    EXPECT_TRUE(registry->warnings.empty());
}

TEST(PluginRegistry, GuestFilesOfAllPackagesAreHeldToOneLimit) {
    PluginsFolder folder;
    // Three packages of two 200 MiB files each: two fit under the limit of
    // 1 GiB for all packages. Of the third, the second file would pass it,
    // so neither of its files is read.
    constexpr std::uint64_t size = 200 * 1024 * 1024;
    // Starts with the ids of all three packages and loses one for each record that loaded, so what
    // remains is the package refused, whichever the listing put last.
    std::set<std::string> left_out;
    for (const std::string name : {"p1", "p2", "p3"}) {
        folder.add_hook(name, "d1 = \"d1.bin\"\nd2 = \"d2.bin\"\n", {{"d1.bin", size}, {"d2.bin", size}});
        left_out.insert("hook." + name);
    }
    // In MiB, two whole packages make 800. The third would reach 1000 with its first file, still
    // under 1024, and 1200 with its second, which is the 1258291200 bytes in the warning.
    const auto registry = load_registry_uncached(folder.paths);
    ASSERT_EQ(registry->records.size(), 2u);
    for (const PluginRecord& record : registry->records) {
        // The second file of a loaded package is there in full length, so the limit did not cut a
        // package that fits.
        EXPECT_EQ(record.files.at("d2")->size(), size);
        left_out.erase(record.manifest.id);
    }
    // Packages load in the folder's order; the last one is left out.
    ASSERT_EQ(left_out.size(), 1u);
    const std::string id = *left_out.begin();
    // Dropping the five characters of "hook." from the id gives back the folder name. The warning
    // names the resolved path, so the expected path is made canonical too; a temp directory behind
    // a link would otherwise differ.
    const fs::path file = fs::canonical(folder.plugins() / id.substr(5) / "d2.bin");
    EXPECT_EQ(
        warning_texts(*registry),
        std::vector<std::string>{"read plugin `" + id + "` file `d2` at " + file.string() +
                                 ": file is 209715200 bytes, which brings the guest files of all packages "
                                 "to 1258291200 bytes, over the 1073741824-byte limit for all packages"});
}

// A folder that does not exist counts as having no plugins and raises nothing. A plain file in its
// place also gives no records, but is reported.
TEST(PluginRegistry, MissingOrPlainPluginsFolder) {
    PluginsFolder folder;
    // fs::remove deletes a directory just when it is empty, so this has to come before any package
    // is added.
    fs::remove(folder.plugins());
    const auto none = load_registry_uncached(folder.paths);
    EXPECT_TRUE(none->records.empty());
    EXPECT_TRUE(none->warnings.empty());

    test_support::write_file(folder.plugins(), "not a folder");
    const auto plain = load_registry_uncached(folder.paths);
    EXPECT_TRUE(plain->records.empty());
    EXPECT_EQ(warning_texts(*plain),
              (std::vector<std::string>{"read plugin directory " + folder.plugins().string() +
                                        ": Not a directory (os error 20)"}));
}

TEST(PluginRegistry, CacheServesOneRegistryUntilInvalidated) {
    PluginsFolder folder;
    folder.add("importer");
    // The first load builds the registry and fills the cache; the loads after it depend on this
    // one having run.
    const auto first = load_registry(folder.paths);
    ASSERT_EQ(ids_of(*first), std::vector<std::string>{"import.demo"});
    EXPECT_EQ(first->records[0].status, "ready");

    // Changes on disk are not seen while the cache holds the folder.
    test_support::write_file(folder.plugins() / "state.toml", "[enabled]\n\"import.demo\" = false\n");
    // Two changes are now pending, a plugin switched off and a new package. Both must stay unseen
    // by the second load and both must show up in the third.
    folder.add("lang-vi");
    const auto second = load_registry(folder.paths);
    EXPECT_EQ(second, first);

    // Without this call the third load would again return the first registry.
    invalidate_registry_cache(folder.paths);
    const auto third = load_registry(folder.paths);
    EXPECT_NE(third, first);
    EXPECT_EQ(ids_of(*third), (std::vector<std::string>{"import.demo", "lang.vi.core"}));
    EXPECT_EQ(third->records[0].status, "disabled");
    // What was handed out stays as it was.
    EXPECT_EQ(ids_of(*first), std::vector<std::string>{"import.demo"});
    EXPECT_EQ(first->records[0].status, "ready");

    // An empty registry of a missing folder is cached too.
    PluginsFolder empty;
    fs::remove(empty.plugins());
    const auto missing = load_registry(empty.paths);
    EXPECT_TRUE(missing->records.empty());
    // The folder now exists and holds a package, yet the load below must still return the empty
    // registry from before.
    fs::create_directories(empty.plugins());
    empty.add("importer");
    EXPECT_EQ(load_registry(empty.paths), missing);
    // Drops both folders from the cache so that no entry stays behind once the test is done with
    // them.
    invalidate_registry_cache(folder.paths);
    invalidate_registry_cache(empty.paths);
}

// Four threads load the same folder 25 times each while the cache entry is dropped again and
// again. Whatever the interleaving, each load must return both packages, sorted, with no warnings.
TEST(PluginRegistry, RacingBuildsAndInvalidationsEachGetAWholeRegistry) {
    PluginsFolder folder;
    folder.add_all({"importer", "disabled"});
    // The threads count bad results here, and the main thread checks the count after joining them.
    std::atomic<int> broken = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The offset t staggers the threads: thread 0 invalidates at i = 0, 3, 6, thread 1
                // at 2, 5, 8, thread 2 at 1, 4, 7. In the other rounds a thread loads without
                // dropping the entry first, so hits, builds and invalidations mix.
                if ((i + t) % 3 == 0) {
                    invalidate_registry_cache(folder.paths);
                }
                const auto registry = load_registry(folder.paths);
                // A registry handed out half built would lack one of the two ids, or hold them
                // unsorted.
                if (ids_of(*registry) != std::vector<std::string>{"hook.off", "import.demo"} ||
                    !registry->warnings.empty()) {
                    ++broken;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(broken.load(), 0);
    invalidate_registry_cache(folder.paths);
}

// Makes a record in memory, without a package on disk. The role goes into both manifest and
// describe so that the two agree.
PluginRecord language_record(std::string id, std::int32_t order, bool enabled, std::string status,
                             plugin_protocol::PackageRole role = plugin_protocol::PackageRole::Language) {
    PluginRecord record;
    record.manifest.id = std::move(id);
    record.manifest.order = order;
    record.manifest.role = role;
    // Copies from the manifest because the parameter id was moved from above and no longer holds a
    // known value.
    record.describe.id = record.manifest.id;
    record.describe.role = role;
    record.enabled = enabled;
    record.status = std::move(status);
    return record;
}

TEST(PluginRegistry, LanguagePluginsByOrderThenId) {
    PluginRegistry registry;
    // a.hook drops out by its role and lang.off because it is disabled, although its order 0 would
    // fall between -1 and 1. lang.c stays despite its hash mismatch status. The two records of
    // order 5 were entered as b, a and must come out as a, b.
    registry.records = {
        language_record("a.hook", 0, true, "ready", plugin_protocol::PackageRole::Hook),
        language_record("lang.b", 5, true, "language module"),
        language_record("lang.c", -1, true, "hash mismatch"),
        language_record("lang.a", 5, true, "language module"),
        language_record("lang.off", 0, false, "disabled"),
        language_record("lang.z", 1, true, "language module"),
    };
    std::vector<std::string> ids;
    for (const PluginRecord& record : language_plugins(registry)) {
        ids.push_back(record.manifest.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"lang.c", "lang.z", "lang.a", "lang.b"}));
}

// --- The WARN events in the log file, from a child process ----------------

constexpr const char* kChildVariable = "VELMORA_REGISTRY_TEST_CHILD_DIR";

// This initializer runs before main. In the child process it does the whole job and never returns,
// so no test starts there; in a normal run it yields 0 and the tests go on.
const int kChildRun = [] {
    const char* dir = std::getenv(kChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return 0;
    }
    AppPaths paths;
    paths.data_dir = dir;
    // Logging has to be up before the load, or the events raised while loading would not reach the
    // log file the parent reads.
    const bool ok = logging::init_process_logging("velmora", paths.data_dir, false).has_value();
    const auto registry = load_registry(paths);
    // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output is
    // written out first. The parent searches both streams.
    std::fflush(nullptr);
    // One record is right for the parent's two packages: wrong-digest keeps its record,
    // role-mismatch gets none.
    std::_Exit(ok && registry->records.size() == 1 ? 0 : 1);
}();

TEST(PluginRegistry, WarningsAreWarnEventsInTheLogFile) {
    PluginsFolder folder;
    folder.add_all({"wrong-digest", "role-mismatch"});
    test_support::RunOptions options;
    // The child takes its folder from the first variable. The second names the level info for
    // plugin-loader, since the test looks for the INFO event of a loaded plugin besides the
    // warnings.
    options.extra_env = {std::string(kChildVariable) + "=" + folder.paths.data_dir.string(),
                         "VELMORA_LOG=plugin-loader=info"};
    const auto child = test_support::run({test_support::this_program()}, options);
    // Fatal, because the log says nothing useful if the child did not finish its load.
    ASSERT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.out.find("WRONG-DIGEST-RAN"), std::string::npos);
    EXPECT_EQ(child.err.find("WRONG-DIGEST-RAN"), std::string::npos);

    std::vector<std::string> warnings;
    bool loaded_info = false;
    for (const nlohmann::json& v : test_support::log_entries(folder.paths.data_dir / "diagnostics/logs")) {
        // In the file the target is plain plugin-loader, while diagnostics_for_log gives it with
        // the velmora:: prefix. Events of other targets are skipped.
        if (v.value("target", "") != "plugin-loader") {
            continue;
        }
        if (v.at("level") == "WARN") {
            warnings.push_back(v.at("fields").at("message"));
        } else if (v.at("level") == "INFO" && v.at("fields").at("message") == "loaded plugin") {
            // Assigned and not accumulated, so the last such event decides. One is expected, as
            // one package gets a record, and it must show the mismatch as its status.
            loaded_info = v.at("fields").at("plugin_id") == "hook.wrong" &&
                          v.at("fields").at("status") == "hash mismatch" &&
                          v.at("fields").at("role") == "hook";
        }
    }
    // The events come in the order of the folder listing, which is not fixed, so they are sorted
    // before the comparison.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "hash mismatch for plugin `hook.wrong` at " + (folder.plugins() / "wrong-digest").string(),
                  "manifest role=importer does not match plugin role=language for `role.clash`"}));
    EXPECT_TRUE(loaded_info);
}

} // namespace
} // namespace editor::plugins
