// The plug-ins window: its row texts as a table, the window drawn in a
// headless toolkit context over real packages (QuickJS describes them) with
// its buttons and enable boxes clicked, and the folder opener with a
// recording "xdg-open" on PATH.
#include "editor/ui/shell/plugins/plugins_dialog.h"
#include "editor/ui/shell/plugins/plugins_folder_opener.h"

#include "editor/plugins/store/tests/package_fixtures.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/recording_program.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;
using plugin_protocol::PackageRole;
using plugins::test::PluginsFolder;
using settings::UiLanguage;

// Checks the pure view functions with hand-made rows, so no toolkit context or package folder is
// needed.
TEST(PluginsDialogView, RowTexts) {
    const struct {
        PackageRole role;
        const char* status;
        const char* details;
    } roles[] = {
        {PackageRole::Language, "language module", "v1.2.0  /  language  /  language module"},
        {PackageRole::Hook, "ready", "v1.2.0  /  hook  /  ready"},
        {PackageRole::Importer, "disabled", "v1.2.0  /  importer  /  disabled"},
        {PackageRole::Exporter, "ready", "v1.2.0  /  exporter  /  ready"},
    };
    for (const auto& c : roles) {
        // The two flags are update_enabled (false) and enabled (true), and the last brace leaves
        // the update check empty. The details text takes its status from the row as given, so
        // "disabled" can stand beside a set enabled flag.
        PluginRowValues row{"lang.vi.core", "Vietnamese", "1.2.0", c.status, c.role, false, true, {}};
        EXPECT_EQ(plugin_row_title(row), "Vietnamese  /  lang.vi.core");
        EXPECT_EQ(plugin_row_details(row), c.details);
    }
    // The row text keeps one decimal and the hover two, so 0.049 reads "0.0ms" in the row but
    // "0.05" in the hover.
    const struct {
        double ms;
        const char* shown;
        const char* hover;
    } times[] = {{7.5, "7.5ms", "7.50"}, {0.049, "0.0ms", "0.05"}, {1234.567, "1234.6ms", "1234.57"}};
    for (const auto& c : times) {
        EXPECT_EQ(hook_time_text(c.ms), c.shown);
        const i18n::UiMessage hover = hook_time_hover(c.ms);
        EXPECT_EQ(hover.id, "plugins-hook-execution");
        EXPECT_EQ(*hover.arg("ms"), c.hover);
    }

    // Only a package enabled when its row began, with a time, shows one.
    const PluginHookTimings timings{{"hook.smooth", 7.5}};
    // The same row is varied one condition at a time: enabled with a time, then disabled with a
    // time, then enabled under an id that has no time.
    PluginRowValues hook{"hook.smooth", "Smooth", "1", "ready", PackageRole::Hook, false, true, {}};
    EXPECT_EQ(row_hook_time(hook, timings), 7.5);
    hook.enabled = false;
    EXPECT_EQ(row_hook_time(hook, timings), std::nullopt);
    hook.enabled = true;
    hook.id = "other";
    EXPECT_EQ(row_hook_time(hook, timings), std::nullopt);

    // Messages: the UI language, then English, then the bare id.
    const i18n::UiMessage count = i18n::UiMessage("plugins-reloaded-issues").with("count", std::size_t{3});
    // Looks only for the number, so the wording of the translation can change without breaking the
    // test.
    EXPECT_NE(plugins_text(UiLanguage::English, count).find('3'), std::string::npos);
    EXPECT_NE(plugins_text(UiLanguage::Vietnamese, count), plugins_text(UiLanguage::English, count));
    EXPECT_EQ(plugins_text(UiLanguage::Vietnamese, i18n::UiMessage("no-such-message")), "no-such-message");
}

// The window drawn each frame as the frame hosts it.
struct PluginsWindow : ::testing::Test {
    test_support::ImGuiHarness ui;
    PluginsFolder folder;
    shell::PluginsUiState state;
    PluginHookTimings timings{{"hook.smooth", 7.5}};
    UiLanguage language = UiLanguage::English;
    // body() clears both flags at the start of each frame, so after a plain frame() they tell what
    // that one frame raised. click() gathers them over several frames.
    bool reload_requested = false;
    bool plugins_changed = false;
    bool open = true;

    // The lambda holds `this` and reads the members when a frame runs, so a test can change the
    // state or the language between frames and the next frame draws the new values.
    std::function<void(const FrameInput&)> body() {
        return [this](const FrameInput&) {
            reload_requested = false;
            plugins_changed = false;
            ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
            show_plugins_dialog(language, state, folder.paths, timings, reload_requested, plugins_changed,
                                open);
        };
    }
    void frame() { ui.frame(body()); }
    // Draws at least one frame even when no input is queued, so a state change made just before
    // the call is on screen afterwards.
    void settle() {
        do {
            frame();
        } while (ui.has_pending_input());
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName(window_name().c_str()); }
    // The toolkit takes the window's id from the "###" part on, so the title may be translated
    // while the window stays the same one. This must match the name the dialog uses, or window()
    // returns null.
    std::string window_name() const {
        return foundation::tr_id(language, "plugins-title") + "###velmora_plugins";
    }
    // The toolkit builds a child window's name from its parent's name, its own label and an id, so
    // the list is found by a part of the name. Null until a frame has drawn the list.
    ImGuiWindow* list() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("##plugin_list") != std::string_view::npos) {
                return w;
            }
        }
        return nullptr;
    }
    // Clicks an item of the window found by its id; true when found.
    bool click(ImGuiWindow* where, ImGuiID id) {
        const auto at = ui.find_item(where->Name, id, body());
        if (!at) {
            return false;
        }
        // The position only becomes a click when frames are drawn, so the loop below runs until
        // the queued input is used up.
        ui.click(at->first, at->second);
        // The click's frames, keeping the flags each raised.
        bool reload = false;
        bool changed = false;
        // The press and the release may fall in different frames, and body() clears the flags in
        // each. Without the OR, a flag raised by an early frame would be lost when a later one
        // runs.
        do {
            frame();
            reload |= reload_requested;
            changed |= plugins_changed;
        } while (ui.has_pending_input());
        reload_requested = reload;
        plugins_changed = changed;
        return true;
    }
    // With "##" the toolkit hashes the whole label, the translated text included, so the label is
    // rebuilt in the current language. Any change to the dialog's label scheme has to be repeated
    // here.
    bool click_header(std::string_view id) {
        const std::string label = foundation::tr_id(language, id) + "##" + std::string(id);
        return click(window(), window()->GetID(label.c_str()));
    }
    // Repeats the toolkit's id stack from outside the window: the row index is hashed as an int
    // with the list's id as the seed, as PushID does, and that result seeds the label's hash. The
    // list must have been drawn, since its id is read here.
    ImGuiID row_item(std::size_t index, const char* label) {
        const int pushed = static_cast<int>(index);
        return ImHashStr(label, 0, ImHashData(&pushed, sizeof pushed, list()->ID));
    }
    std::string tr(std::string_view id) const { return foundation::tr_id(language, id); }
    // Drops spaces and line breaks, so "a b\nc" and "a bc" both become "abc" and compare equal.
    static std::string bare(std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c != ' ' && c != '\n') {
                out += c;
            }
        }
        return out;
    }
    // Whether `text` was drawn, a wrapped text's line breaks left out.
    bool shown(std::string_view text) const {
        return bare(ui.drawn_text()).find(bare(text)) != std::string::npos;
    }
};

TEST_F(PluginsWindow, ListsRowsHookTimesAndLoadDiagnostics) {
    // Two of the five packages load and become rows; each of the other three leaves one warning
    // instead.
    folder.add_all({"lang-vi", "hook-smooth", "bad-manifest", "id-mismatch", "throws-error"});
    state.reload(folder.paths);
    ASSERT_EQ(state.current().records.size(), 2u);
    ASSERT_EQ(state.current().warnings.size(), 3u);
    settle();
    const std::string drawn = ui.drawn_text();
    EXPECT_TRUE(shown("lang.vi.core")) << drawn;
    EXPECT_TRUE(shown(plugin_row_title(plugin_row_values(state, 0)))) << drawn;
    EXPECT_TRUE(shown(plugin_row_details(plugin_row_values(state, 1)))) << drawn;
    EXPECT_TRUE(shown("7.5ms")) << drawn;
    EXPECT_TRUE(shown(plugins_text(language, *state.status))) << drawn;
    EXPECT_TRUE(shown(tr("plugins-load-diagnostics"))) << drawn;
    for (const diagnostics::ParsedLogLine& warning : state.current().warnings) {
        // Compares only the first 20 bytes, so the check does not depend on how the rest of a long
        // warning is drawn.
        EXPECT_TRUE(shown(warning.text.substr(0, 20))) << warning.text;
    }
    EXPECT_FALSE(shown(tr("plugins-none-found")));
    EXPECT_FALSE(reload_requested);
    EXPECT_FALSE(plugins_changed);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->Size.x, 640.0f);
    EXPECT_EQ(window()->Size.y, 420.0f);
}

TEST_F(PluginsWindow, AnEmptyFolderShowsNoneFoundAndNoDiagnostics) {
    state.reload(folder.paths);
    settle();
    EXPECT_TRUE(shown(tr("plugins-none-found")));
    EXPECT_FALSE(shown(tr("plugins-load-diagnostics")));
    // The button works with no package installed too: it still sets the status, with a count of
    // zero.
    ASSERT_TRUE(click_header("plugins-check-updates"));
    EXPECT_EQ(state.status->id, "plugins-checked-updates");
    EXPECT_EQ(*state.status->arg("count"), "0");
}

TEST_F(PluginsWindow, ReloadAsksForTheRescanAndTheBoxToggles) {
    folder.add_all({"lang-vi", "hook-smooth"});
    state.reload(folder.paths);
    settle();
    // The dialog only raises the flag. Nothing here performs the rescan, which is why the status
    // is still "plugins-reloading" and the old records remain for the steps below.
    ASSERT_TRUE(click_header("action-reload"));
    EXPECT_TRUE(reload_requested);
    EXPECT_EQ(state.status->id, "plugins-reloading");
    EXPECT_TRUE(shown(tr("plugins-reloading")));

    // Row 0 is hook.smooth: switching it off saves the state file, raises
    // plugins_changed, and its hook time is gone from the next frame on.
    ASSERT_EQ(state.current().records[0].manifest.id, "hook.smooth");
    EXPECT_TRUE(shown("7.5ms"));
    ASSERT_TRUE(click(list(), row_item(0, "##enabled")));
    EXPECT_TRUE(plugins_changed);
    // The click changes the loaded record itself, so the new state is visible without a reload.
    EXPECT_FALSE(state.current().records[0].enabled);
    EXPECT_EQ(state.current().records[0].status, "disabled");
    EXPECT_NE(test_support::read_file(folder.plugins() / "state.toml").find("hook.smooth"),
              std::string::npos);
    settle();
    EXPECT_FALSE(shown("7.5ms"));
    EXPECT_TRUE(shown("disabled"));
}

TEST_F(PluginsWindow, OnlyPackagesThatTakeUpdatesHaveButtons) {
    folder.add("importer");
    // Give lang-vi an [update] table that is switched off, and hook-smooth
    // one that is on (pointing nowhere: a check fails at once).
    const fs::path vi = folder.add("lang-vi");
    const fs::path hook = folder.add("hook-smooth");
    // The tables are appended before the reload, because the manifests are read from disk at that
    // point.
    test_support::write_file(vi / "plugin.toml",
                             test_support::read_file(vi / "plugin.toml") +
                                 "[update]\nmetadata_url = \"http://127.0.0.1:9/m\"\nenabled = false\n");
    test_support::write_file(hook / "plugin.toml", test_support::read_file(hook / "plugin.toml") +
                                                       "[update]\nmetadata_url = \"http://127.0.0.1:9/m\"\n");
    state.reload(folder.paths);
    ASSERT_EQ(state.current().records.size(), 3u);
    settle();
    // Label and id as the dialog joins them; row_item hashes the full string, so the translated
    // part has to match as well.
    const std::string check = tr("action-check") + "##action-check";
    const std::string update = tr("action-update") + "##action-update";
    // hook.smooth (row 0) has both; the others have none.
    EXPECT_TRUE(ui.find_item(list()->Name, row_item(1, check.c_str()), body()) == std::nullopt);
    EXPECT_TRUE(ui.find_item(list()->Name, row_item(2, update.c_str()), body()) == std::nullopt);
    ASSERT_TRUE(click(list(), row_item(0, check.c_str())));
    // The result is already stored when click() returns, so the test needs no waiting between the
    // click and this check.
    ASSERT_TRUE(state.update_checks.contains("hook.smooth"));
    EXPECT_EQ(state.update_checks.at("hook.smooth").id, "plugins-error");
    EXPECT_FALSE(plugins_changed) << "a check changes no package";
    settle();
    // The message is compared by its first 12 bytes only, which leaves out the details of the
    // failed connection.
    EXPECT_TRUE(shown(plugins_text(language, state.update_checks.at("hook.smooth")).substr(0, 12)));
    ASSERT_TRUE(click(list(), row_item(0, update.c_str())));
    EXPECT_TRUE(plugins_changed) << "Update raises it whatever happened";
}

// Whether the process `pid` is gone (reaped: no /proc entry, not a zombie).
bool reaped_in_time(pid_t pid) {
    const fs::path entry = fmt::format("/proc/{}", pid);
    // Polls 1000 times at 10 ms, so it gives up after about ten seconds. A zombie keeps its /proc
    // entry until its parent waits for it, so a missing entry shows that the child was reaped and
    // not merely finished.
    for (int i = 0; i < 1000; ++i) {
        if (!fs::exists(entry)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PluginsFolderOpener, CreatesTheFolderAndStartsTheOpenerWithoutLeavingAZombie) {
    test_support::RecordingProgram stub("xdg-open");
    test_support::TempDir data{"velmora-open-folder"};
    AppPaths paths;
    paths.data_dir = data / "fresh" / "data";
    const fs::path folder = paths.data_dir / "plugins";
    for (int round = 0; round < 2; ++round) { // a fresh data directory, then the folder exists
        // Empties the record first, so the wait below cannot be satisfied by what the previous
        // round wrote.
        stub.clear();
        const auto pid = open_plugins_folder(paths);
        ASSERT_TRUE(pid) << round;
        ASSERT_GT(*pid, 0);
        EXPECT_TRUE(fs::is_directory(folder));
        // The stub records the number of its arguments and then each on a line, so this also shows
        // that the path was not split or joined with options.
        EXPECT_EQ(stub.wait_for_record(), "1\n" + folder.string() + "\n") << "one argument: the folder";
        EXPECT_TRUE(reaped_in_time(*pid)) << "the opener is reaped";
    }
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 the expected mode is 0777 & ~022 = 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0777 & ~mask);
}

TEST(PluginsFolderOpener, AMissingOpenerIsIgnored) {
    test_support::TempDir empty{"velmora-no-opener"};
    // PATH names only an empty directory, so no "xdg-open" can be found, whatever the machine has
    // installed.
    test_support::ScopedEnv path("PATH", empty.path().string());
    test_support::TempDir data{"velmora-open-folder"};
    AppPaths paths;
    paths.data_dir = data / "data";
    EXPECT_EQ(open_plugins_folder(paths), std::nullopt);
    // The folder is created before the launch is tried, so it exists even though no process was
    // started.
    EXPECT_TRUE(fs::is_directory(paths.data_dir / "plugins"));
}

} // namespace
} // namespace editor::ui
