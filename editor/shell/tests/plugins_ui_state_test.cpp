// The plug-ins dialog's state on real packages in a temporary data directory:
// reloads and their status, the enable toggle with its "state.toml" (read
// back with Python's tomllib), and update checks and updates against a real
// HTTP server on 127.0.0.1.
#include "editor/shell/plugins_ui_state.h"

#include "editor/http/tests/file_server.h"
#include "editor/plugins/store/tests/package_fixtures.h"

#include "base/sha256.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace editor::shell {
namespace {

namespace fs = std::filesystem;
using http::test::FileServer;
using plugins::test::PluginsFolder;

// Used for both the installed and the published entry, so equal ids and versions give equal bytes
// and digests. The doubled braces are fmt's way to write a literal brace.
std::string importer_entry(std::string_view id, std::string_view version) {
    return fmt::format("plugin({{id: \"{}\", name: \"Pkg {}\", version: \"{}\", role: \"importer\"}});\n", id,
                       id, version);
}

// An importer package in plugins/`folder` whose manifest and describe reply
// name `id` at `version`, with an [update] table for `server` when given.
fs::path write_package(const PluginsFolder& folder, std::string_view dir_name, std::string_view id,
                       std::string_view version, const FileServer* server, bool updates_on = true) {
    const fs::path dir = folder.plugins() / dir_name;
    fs::create_directories(dir);
    const std::string entry = importer_entry(id, version);
    std::string manifest =
        fmt::format("id = \"{}\"\nname = \"Pkg {}\"\nversion = \"{}\"\nrole = \"importer\"\n"
                    "sha256 = \"{}\"\nenabled_by_default = true\n",
                    id, id, version, base::hex_sha256(entry));
    // The addresses are built from the id, not from the folder name, so they match the paths
    // publish fills even for a package in a differently named folder.
    if (server != nullptr) {
        manifest += fmt::format("[update]\nmetadata_url = \"{}\"\nentry_url = \"{}\"\nenabled = {}\n",
                                server->url(fmt::format("{}/plugin.toml", id)),
                                server->url(fmt::format("{}/entry.js", id)), updates_on ? "true" : "false");
    }
    test_support::write_file(dir / "plugin.toml", manifest);
    test_support::write_file(dir / "plugin.iife.js", entry);
    return dir;
}

// Publishes `id` at `version` on the server: its manifest and entry.
// `served_entry` replaces the entry bytes (not matching the digest).
void publish(const FileServer& server, std::string_view id, std::string_view version,
             std::optional<std::string> served_entry = std::nullopt) {
    // The manifest's digest is computed from this generated entry even when `served_entry` is sent
    // instead, which is how a test gets a mismatch.
    const std::string entry = importer_entry(id, version);
    server.put(fmt::format("{}/plugin.toml", id),
               fmt::format(
                   "id = \"{}\"\nname = \"Pkg {}\"\nversion = \"{}\"\nrole = \"importer\"\nsha256 = \"{}\"\n",
                   id, id, version, base::hex_sha256(entry)));
    server.put(fmt::format("{}/entry.js", id), served_entry.value_or(entry));
}

const std::string* arg(const i18n::UiMessage& message, std::string_view name) {
    return message.arg(name);
}

// Loads one package, adds a second on disk and shows that the cached registry still comes back
// until reload drops it.
TEST(PluginsUiState, StartsEmptyAndReloadReadsThePluginsFolderAgain) {
    PluginsFolder folder;
    folder.add("lang-vi");
    PluginsUiState state;
    EXPECT_FALSE(state.loaded);
    EXPECT_FALSE(state.status);
    EXPECT_TRUE(state.current().records.empty());

    state.reload(folder.paths);
    ASSERT_TRUE(state.loaded);
    ASSERT_EQ(state.current().records.size(), 1u);
    // Keeping the first registry lets the test compare it with the cache, and later show that
    // reload replaced it instead of changing it.
    const auto first = state.registry;

    // A package added on disk is seen after the next reload, though the
    // process-wide cache still held the first registry.
    folder.add("hook-smooth");
    EXPECT_EQ(plugins::load_registry(folder.paths), first);
    state.reload(folder.paths);
    EXPECT_EQ(state.current().records.size(), 2u);
    EXPECT_EQ(first->records.size(), 1u) << "a registry handed out stays as it was";
}

// The rows take the three branches of plugins_reload_message: no warning, exactly one, and
// several. In the last row three of the four packages cause a warning, hence the count "3".
TEST(PluginsUiState, ReloadStatusCountsTheLoadWarningsAndKeepsCheckMessages) {
    const struct {
        std::vector<std::string_view> packages;
        std::string_view status;
        std::optional<std::string> count;
    } cases[] = {
        {{"lang-vi", "importer"}, "plugins-reloaded", std::nullopt},
        {{"lang-vi", "bad-manifest"}, "plugins-reloaded-one-issue", std::nullopt},
        {{"lang-vi", "bad-manifest", "id-mismatch", "throws-error"}, "plugins-reloaded-issues", "3"},
    };
    for (const auto& c : cases) {
        PluginsFolder folder;
        for (const std::string_view name : c.packages) {
            folder.add(name);
        }
        PluginsUiState state;
        // An outcome for a package that is not in the folder, so the test also shows that reload
        // does not prune entries without a record.
        state.update_checks.emplace("gone.pkg", i18n::UiMessage("plugins-up-to-date"));
        state.reload(folder.paths);
        ASSERT_TRUE(state.status) << c.status;
        EXPECT_EQ(state.status->id, c.status);
        const std::string* count = state.status->arg("count");
        // The pointer is turned into an optional, so that a message without a count can be
        // compared with nullopt instead of being read through null.
        EXPECT_EQ(count ? std::optional<std::string>(*count) : std::nullopt, c.count) << c.status;
        EXPECT_EQ(state.update_checks.size(), 1u) << "check messages survive a reload";

        // The rescan task's registry installs with the same message.
        PluginsUiState rescanned;
        // Loaded past the cache, so the equal status below has to come from this registry's own
        // warnings.
        rescanned.install_registry(plugins::load_registry_uncached(folder.paths));
        EXPECT_TRUE(rescanned.loaded);
        EXPECT_EQ(rescanned.status, state.status);
    }
}

// The "enabled" table of plugins/state.toml as Python's tomllib reads it.
std::string state_file_by_tomllib(const PluginsFolder& folder) {
    // Reading the file with another TOML parser catches a mistake that the project's own writer
    // and reader might share. Sorting fixes the order of the output, which ends in the newline
    // from print.
    const auto read = test_support::run_python("import sys, tomllib\n"
                                               "data = tomllib.load(open(sys.argv[1], 'rb'))\n"
                                               "print(sorted(data['enabled'].items()))\n",
                                               {(folder.plugins() / "state.toml").string()});
    EXPECT_EQ(read.status, 0) << read.err;
    return read.out;
}

// Takes both ways through set_package_enabled: first with a shared registry, which is copied, then
// as the sole holder, which changes it in place.
TEST(PluginsUiState, ToggleSavesTheStateFileAndCopiesASharedRegistry) {
    PluginsFolder folder;
    folder.add_all({"lang-vi", "importer"});
    PluginsUiState state;
    state.reload(folder.paths);
    ASSERT_EQ(state.current().records.size(), 2u);
    // The toggle works by index, so the test first pins down which package sits at 1.
    ASSERT_EQ(state.current().records[1].manifest.id, "lang.vi.core");
    EXPECT_EQ(state.current().records[1].status, "language module");

    // The cache shares the registry: the toggle works on a copy.
    const auto shared = plugins::load_registry(folder.paths);
    // The same pointer means that at least `shared` and the state hold the object, which puts the
    // use count above one.
    ASSERT_EQ(shared, state.registry);
    bool changed = false;
    set_package_enabled(state, 1, false, folder.paths, changed);
    EXPECT_TRUE(changed);
    EXPECT_NE(state.registry, shared);
    EXPECT_TRUE(shared->records[1].enabled) << "the other holder's registry is unchanged";
    EXPECT_FALSE(state.current().records[1].enabled);
    EXPECT_EQ(state.current().records[1].status, "disabled");
    EXPECT_EQ(state.current().state.enabled.at("lang.vi.core"), false);
    // Only the toggled package is in the table; the importer was never switched and has no entry.
    EXPECT_EQ(state_file_by_tomllib(folder), "[('lang.vi.core', False)]\n");

    // The cache was invalidated: the next load reads the new state.
    const auto reloaded = plugins::load_registry(folder.paths);
    EXPECT_NE(reloaded, shared);
    EXPECT_FALSE(reloaded->records[1].enabled);
    EXPECT_EQ(reloaded->records[1].status, "disabled");

    // Now the sole holder: the registry is changed where it is. An enabled
    // language package reads "ready" until a reload says "language module".
    plugins::invalidate_registry_cache(folder.paths);
    // A raw pointer on purpose: a second shared_ptr would raise the use count and send the toggle
    // down the copying path.
    const auto* before = state.registry.get();
    // The first toggle put its private copy in the slot. The registries in `shared` and `reloaded`
    // are other objects, so they do not count here.
    ASSERT_EQ(state.registry.use_count(), 1);
    // Reset so that the next expectation sees the second toggle raise the flag by itself.
    changed = false;
    set_package_enabled(state, 1, true, folder.paths, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(state.registry.get(), before);
    EXPECT_EQ(state.current().records[1].status, "ready");
    EXPECT_EQ(state_file_by_tomllib(folder), "[('lang.vi.core', True)]\n");
    // Only a load works out the language status again; the toggle itself knows just ready and
    // disabled.
    state.reload(folder.paths);
    EXPECT_EQ(state.current().records[1].status, "language module");
}

// Makes the save fail, then compares what the dialog shows with what a fresh load reads from disk.
TEST(PluginsUiState, AFailedStateSaveIsIgnoredButTheCacheIsStillInvalidated) {
    PluginsFolder folder;
    folder.add("importer");
    PluginsUiState state;
    state.reload(folder.paths);
    // A folder where the file should go: the rename into place fails.
    fs::create_directories(folder.plugins() / "state.toml" / "x");
    // Held until the end of the test, so a newly loaded registry cannot land at the same address
    // and the pointer comparison below is meaningful.
    const auto cached = plugins::load_registry(folder.paths);
    bool changed = false;
    set_package_enabled(state, 0, false, folder.paths, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(state.current().records[0].status, "disabled");
    EXPECT_NE(plugins::load_registry(folder.paths), cached) << "the cache is invalidated";
    // The choice never reached the disk, so a fresh load finds the package enabled while the
    // dialog's own registry still says disabled.
    EXPECT_TRUE(plugins::load_registry(folder.paths)->records[0].enabled) << "what is on disk counts";
    // Out of range: nothing happens.
    changed = false;
    // The folder holds one package, so index 5 is past the end and the call returns before the
    // flag is raised.
    set_package_enabled(state, 5, false, folder.paths, changed);
    EXPECT_FALSE(changed);
}

// Five packages cover the different cases: two with a newer version, one whose check fails, one
// with updates switched off and one without an update table.
TEST(PluginsUiState, CheckForUpdatesCountsTheNewerOnesAndSkipsPackagesWithoutUpdates) {
    FileServer server;
    PluginsFolder folder;
    write_package(folder, "a", "pkg.a", "1.0.0", &server);
    write_package(folder, "b", "pkg.b", "1.0.0", &server);
    write_package(folder, "c", "pkg.c", "1.0.0", &server);
    write_package(folder, "d", "pkg.d", "1.0.0", &server, false); // updates switched off
    write_package(folder, "e", "pkg.e", "1.0.0", nullptr);        // no [update] table
    publish(server, "pkg.a", "1.1.0");
    publish(server, "pkg.b", "2.0.0");
    // pkg.c is not published: its check fails with 404.
    publish(server, "pkg.d", "9.0.0");
    PluginsUiState state;
    state.reload(folder.paths);
    ASSERT_EQ(state.current().records.size(), 5u);

    check_all_updates(state);
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->id, "plugins-checked-updates");
    // pkg.a and pkg.b make two. pkg.c failed, and pkg.d would make it three if its published 9.0.0
    // were looked at.
    EXPECT_EQ(*state.status->arg("count"), "2");
    // The failed check of pkg.c is stored too; pkg.d and pkg.e leave no entry.
    ASSERT_EQ(state.update_checks.size(), 3u);
    // A reference into the map, so it has to be read before the later run_check assigns a new
    // message to pkg.a.
    const i18n::UiMessage& a = state.update_checks.at("pkg.a");
    EXPECT_EQ(a.id, "plugins-update-available");
    EXPECT_EQ(*arg(a, "local"), "1.0.0");
    EXPECT_EQ(*arg(a, "remote"), "1.1.0");
    EXPECT_EQ(state.update_checks.at("pkg.b").id, "plugins-update-available");
    const i18n::UiMessage& c = state.update_checks.at("pkg.c");
    EXPECT_EQ(c.id, "plugins-error");
    // The address in the error is the metadata address from the package's update table, so the
    // check failed on the manifest and not on the entry.
    EXPECT_EQ(*arg(c, "error"), "HTTP " + server.url("pkg.c/plugin.toml") + ": status code 404");
    // The server's request log shows more than the stored outcomes: a request whose result was
    // dropped would still appear in it.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path.find("pkg.d"), std::string::npos) << "a package without updates is not asked";
    }

    // One package: up to date now; an unknown id stores nothing.
    publish(server, "pkg.a", "1.0.0");
    // The server now offers the installed version again, so this outcome replaces the earlier
    // "plugins-update-available".
    run_check(state, "pkg.a");
    EXPECT_EQ(state.update_checks.at("pkg.a").id, "plugins-up-to-date");
    run_check(state, "no.such");
    EXPECT_FALSE(state.update_checks.contains("no.such"));
    // Check messages survive a reload.
    state.reload(folder.paths);
    EXPECT_EQ(state.update_checks.at("pkg.a").id, "plugins-up-to-date");
}

// With nothing to check the status is still set, so the dialog reports zero instead of keeping the
// reload message.
TEST(PluginsUiState, CheckForUpdatesWithNoPackageCountsZero) {
    PluginsFolder folder;
    PluginsUiState state;
    state.reload(folder.paths);
    check_all_updates(state);
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->id, "plugins-checked-updates");
    EXPECT_EQ(*state.status->arg("count"), "0");
}

TEST(PluginsUiState, UpdateInstallsIntoTheFolderNamedAfterTheIdAndReloads) {
    FileServer server;
    PluginsFolder folder;
    // Loaded from a folder whose name is not the id.
    const fs::path loaded_from = write_package(folder, "renamed-folder", "pkg.a", "1.0.0", &server);
    // Read before the update, for the comparison at the end that shows the load folder was left
    // alone.
    const std::string old_entry = test_support::read_file(loaded_from / "plugin.iife.js");
    publish(server, "pkg.a", "2.0.0");
    PluginsUiState state;
    state.reload(folder.paths);
    // The reload above has set a status. Clearing it means that the status found later was set by
    // update_package.
    state.status.reset();
    // Holding the old registry keeps its address in use, so a different pointer after the update
    // really means a new registry.
    const auto before = state.registry;

    bool changed = false;
    update_package(state, "pkg.a", folder.paths, changed);
    EXPECT_TRUE(changed);
    const i18n::UiMessage& outcome = state.update_checks.at("pkg.a");
    EXPECT_EQ(outcome.id, "plugins-updated-to");
    EXPECT_EQ(*arg(outcome, "version"), "2.0.0");
    EXPECT_NE(state.registry, before) << "the registry was reloaded";
    ASSERT_TRUE(state.status);
    // Only the prefix is compared: two folders now name pkg.a, and whether that adds a load
    // warning is not what this test is about.
    EXPECT_TRUE(state.status->id.starts_with("plugins-reloaded")) << state.status->id;

    const fs::path target = folder.plugins() / "pkg.a";
    EXPECT_EQ(test_support::read_file(target / "plugin.iife.js"), importer_entry("pkg.a", "2.0.0"));
    EXPECT_NE(test_support::read_file(target / "plugin.toml").find("version = \"2.0.0\""), std::string::npos);
    // publish serves a manifest without an update table, so finding one here shows that it was
    // carried over from the installed manifest.
    EXPECT_NE(test_support::read_file(target / "plugin.toml").find("[update]"), std::string::npos)
        << "the installed [update] table is kept";
    EXPECT_EQ(test_support::read_file(loaded_from / "plugin.iife.js"), old_entry)
        << "the load folder is untouched";
}

// Runs updates that must end without an install and checks the message, the registry and the files
// after each.
TEST(PluginsUiState, UpdateOutcomesWithoutAnInstall) {
    FileServer server;
    PluginsFolder folder;
    // Here the folder name equals the id, so an unwanted install would overwrite the very files
    // compared below.
    const fs::path dir = write_package(folder, "pkg.a", "pkg.a", "1.0.0", &server);
    PluginsUiState state;
    state.reload(folder.paths);
    const auto files_before =
        test_support::read_file(dir / "plugin.iife.js") + test_support::read_file(dir / "plugin.toml");

    // The rows share one server and run in order: the first publishes the package, the second
    // removes it and the third publishes it again with other entry bytes.
    const struct {
        const char* name;
        std::function<void()> serve;
        std::string_view message;
        std::string error_prefix;
    } cases[] = {
        {"same version and digest", [&] { publish(server, "pkg.a", "1.0.0"); }, "plugins-already-up-to-date",
         ""},
        {"remote manifest missing", [&] { fs::remove_all(server.root() / "pkg.a"); }, "plugins-error",
         "HTTP " + server.url("pkg.a/plugin.toml") + ": status code 404"},
        {"served entry does not match its digest",
         [&] { publish(server, "pkg.a", "2.0.0", std::string("plugin({id: \"evil\"});")); }, "plugins-error",
         "SHA-256 mismatch: got " + base::hex_sha256("plugin({id: \"evil\"});") + ", expected"},
    };
    for (const auto& c : cases) {
        c.serve();
        // Taken anew for each case; an unchanged pointer afterwards shows that update_package
        // returned before its reload.
        const auto registry = state.registry;
        bool changed = false;
        update_package(state, "pkg.a", folder.paths, changed);
        EXPECT_TRUE(changed) << c.name << ": plugins_changed is raised whatever happened";
        const i18n::UiMessage& outcome = state.update_checks.at("pkg.a");
        EXPECT_EQ(outcome.id, c.message) << c.name;
        // An empty prefix marks an outcome that is no error and so has no "error" argument to
        // read.
        if (!c.error_prefix.empty()) {
            EXPECT_TRUE(arg(outcome, "error")->starts_with(c.error_prefix))
                << c.name << ": " << *arg(outcome, "error");
        }
        EXPECT_EQ(state.registry, registry) << c.name << ": no reload";
        EXPECT_EQ(test_support::read_file(dir / "plugin.iife.js") +
                      test_support::read_file(dir / "plugin.toml"),
                  files_before)
            << c.name << ": nothing written";
    }

    bool changed = false;
    // The flag is raised before the lookup, so even an unknown id raises it, though no outcome is
    // stored.
    update_package(state, "no.such", folder.paths, changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(state.update_checks.contains("no.such"));
}

} // namespace
} // namespace editor::shell
