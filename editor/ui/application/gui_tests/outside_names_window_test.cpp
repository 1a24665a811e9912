// Names far longer than any honest one, from a project, the settings file
// and a language package, in the editor's real frame on the X server: the
// editor opens with them, xdotool opens the File menu and its Import/Export
// sub-menu (a key name of the settings as a shortcut there), switches to
// Pitch mode (a pitch layer named by the project), shows Settings (the
// audio host and the default language package of the settings file), opens
// the import dialog through the file dialog (a stand-in zenity) and its
// language box, saves with Ctrl+S and closes the window. Each name of
// 100 kB -- six times what one line of the toolkit can draw -- is cut where
// it enters and told among the warnings; the saved project holds the cut
// names.
//
// Every action is sent again until the frame shows its effect, or sent once
// a frame shows the window ready for it; the frames publish what they show
// (the application's state, the popups open, where a text is drawn).
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/long_names.h"
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/run_gui.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/platform/texture_uploader.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace editor::ui::outside_names_window {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Six times the 16,000 bytes of one toolkit line: drawn whole, such a name
// overruns a draw command's 16-bit vertex numbers.
constexpr std::size_t kLongName = 100'000;

// What the frames show the driving thread.
struct Shown {
    std::atomic<int> frames{0};
    std::atomic<int> mode{-1};
    std::atomic<int> popups{0}; // the toolkit's open popups (menus, combo lists)
    std::atomic<bool> settings_open{false};
    std::atomic<bool> import_open{false};
    std::atomic<bool> busy{false}; // a task lane works
    std::atomic<bool> saved{false};
    std::atomic<bool> window_gone{false};

    // A text to look for in the frame's draw lists, and where the frame
    // found it (the middle of its glyphs), with the frame that looked.
    std::mutex mutex;
    std::string wanted;
    std::optional<ImVec2> found;
    int looked_in = -1;
    std::set<std::string> warnings; // every warning any frame showed
    std::set<std::string> log;      // every render log line any frame held (its start)
};

// The middle of the glyphs that spell `text` (spaces left out) in the
// front-most window that draws it, or none.
std::optional<ImVec2> find_drawn(std::string_view text) {
    std::string wanted;
    for (const char c : text) {
        if (c != ' ') {
            wanted += c;
        }
    }
    const ImGuiContext& g = *GImGui;
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* window = g.Windows[i];
        if (!window->Active || window->Hidden) {
            continue;
        }
        const std::vector<test_support::DrawnGlyph> glyphs =
            test_support::drawn_glyphs(*window->DrawList, *ImGui::GetIO().Fonts);
        std::string spelled;
        for (const test_support::DrawnGlyph& glyph : glyphs) {
            spelled += glyph.code_point < 0x80 ? static_cast<char>(glyph.code_point) : '?';
        }
        const std::size_t at = spelled.find(wanted);
        if (at != std::string::npos) {
            const test_support::DrawnGlyph& first = glyphs[at];
            const test_support::DrawnGlyph& last = glyphs[at + wanted.size() - 1];
            return ImVec2((first.x0 + last.x1) / 2, (first.line_top + last.y1) / 2);
        }
    }
    return std::nullopt;
}

// What one frame publishes, after the application drew it.
void publish(const VelmoraApp& app, Shown& shown) {
    shown.mode = static_cast<int>(app.mode);
    shown.popups = GImGui->OpenPopupStack.Size;
    shown.settings_open = app.settings_open;
    shown.import_open = app.import_dialog.has_value();
    bool busy = false;
    for (const workers::TaskLane lane :
         {workers::TaskLane::Filesystem, workers::TaskLane::Engine, workers::TaskLane::Install}) {
        busy = busy || app.io.lane(lane).running || !app.io.lane(lane).pending.empty();
    }
    shown.busy = busy;
    shown.saved = app.status.starts_with("Saved ");
    {
        const std::lock_guard lock(shown.mutex);
        if (!shown.wanted.empty()) {
            shown.found = find_drawn(shown.wanted);
            shown.looked_in = shown.frames.load();
        }
        shown.warnings.insert(app.warnings.begin(), app.warnings.end());
        shown.warnings.insert(app.notices.begin(), app.notices.end());
        for (const shell::RenderLogEntry& entry : app.render_progress.log) {
            shown.log.insert(entry.text.substr(0, 400));
        }
    }
    ++shown.frames;
}

// Drives the window with xdotool; each step records its failure.
class Driver {
public:
    Driver(Shown& shown, unsigned long window) : shown_(shown), window_(std::to_string(window)) {}

    std::string failure;

    // Runs `act`, then again each `resend` until `done` holds, for at most
    // `limit`; false (with `what` as the failure) when it never did.
    bool until(const std::string& what, const std::function<void()>& act, const std::function<bool()>& done,
               seconds limit = seconds(120), milliseconds resend = milliseconds(3000)) {
        if (!failure.empty()) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && !shown_.window_gone) {
            act();
            if (test_support::wait_until([&] { return done() || shown_.window_gone.load(); }, resend) &&
                done()) {
                return true;
            }
        }
        failure = what;
        return false;
    }
    // Waits until `done` holds, sending nothing.
    bool wait(const std::string& what, const std::function<bool()>& done, seconds limit = seconds(180)) {
        return until(
            what, [] {}, done, limit);
    }
    // Where a frame drew `text`, asked of the frames until one found it.
    std::optional<ImVec2> where(const std::string& text) {
        {
            const std::lock_guard lock(shown_.mutex);
            shown_.wanted = text;
            shown_.found.reset();
            shown_.looked_in = -1;
        }
        std::optional<ImVec2> at;
        (void)wait("no frame drew " + text, [&] {
            const std::lock_guard lock(shown_.mutex);
            at = shown_.found;
            return at.has_value();
        });
        const std::lock_guard lock(shown_.mutex);
        shown_.wanted.clear();
        return at;
    }
    // A few frames drawn from now on.
    void frames(int count) {
        const int from = shown_.frames.load();
        (void)wait("the frames stopped", [&] { return shown_.frames.load() >= from + count; });
    }
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        (void)test_support::run_x_client(args);
    }
    void move(const ImVec2& at) {
        xdotool({"mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
                 std::to_string(static_cast<int>(at.y))});
    }
    void click(const ImVec2& at) {
        move(at);
        frames(2);
        xdotool({"click", "1"});
    }
    void key(const std::string& chord) {
        xdotool({"windowfocus", "--sync", window_});
        xdotool({"key", chord});
    }

private:
    Shown& shown_;
    std::string window_;
};

// The steps every scenario takes, in order; the checks of each are the
// scenario's. `language_box` is the text the import dialog's language box
// shows closed.
void drive(Shown& shown, const std::string& language_box, std::string& failure) {
    const unsigned long window = test_support::wait_for_window(getpid(), 120);
    if (window == 0) {
        failure = "no window";
        return;
    }
    Driver d(shown, window);
    d.frames(5);
    // The File menu, then its Import/Export sub-menu under the pointer.
    if (auto file = d.where("File")) {
        d.until(
            "the File menu did not open", [&] { d.click(*file); }, [&] { return shown.popups >= 1; });
    }
    if (auto entry = d.where("Import / Export")) {
        d.until(
            "the Import/Export sub-menu did not open", [&] { d.move(*entry); },
            [&] { return shown.popups >= 2; });
        d.frames(5);
        d.key("Escape");
        d.until(
            "the menus did not close", [&] { d.key("Escape"); }, [&] { return shown.popups == 0; });
    }
    // Pitch mode, its layer stack in the inspector.
    d.until(
        "no Pitch mode", [&] { d.key("3"); },
        [&] { return shown.mode == static_cast<int>(EditorMode::Pitch); });
    d.frames(5);
    // Settings, on its first page and on Defaults.
    d.until(
        "no Settings", [&] { d.key("ctrl+comma"); }, [&] { return shown.settings_open.load(); });
    d.frames(5);
    if (auto defaults = d.where("Defaults")) {
        d.click(*defaults);
        d.frames(5);
    }
    d.until(
        "Settings did not close", [&] { d.key("Escape"); }, [&] { return !shown.settings_open.load(); });
    // The import dialog through the file dialog, and its language box.
    d.until(
        "no import dialog", [&] { d.key("ctrl+i"); }, [&] { return shown.import_open || shown.busy; });
    d.wait("no import dialog", [&] { return shown.import_open.load(); });
    const std::optional<ImVec2> file_name = d.where("tune.mid");
    if (auto box = d.where(language_box)) {
        d.until(
            "the language box did not open", [&] { d.click(*box); }, [&] { return shown.popups >= 1; });
        d.frames(5);
        // A click beside the list, on the file's name above it, closes it.
        d.until(
            "the language box did not close", [&] { d.click(*file_name); },
            [&] { return shown.popups == 0; });
    }
    if (auto cancel = d.where("Cancel")) {
        d.until(
            "the import dialog did not close", [&] { d.click(*cancel); },
            [&] { return !shown.import_open.load(); });
    }
    // Saved, then closed.
    d.until(
        "no save", [&] { d.key("ctrl+s"); }, [&] { return shown.saved.load(); }, seconds(180),
        milliseconds(10000));
    d.frames(3);
    failure = d.failure;
    if (failure.empty() && !test_support::close_dropping_edits(window)) {
        failure = "the window did not close";
    }
}

struct Outcome {
    std::set<std::string> warnings;
    std::set<std::string> log;
    std::string failure;
};

// The editor on the portable folder `root`, started as the program starts
// it (the settings file read, the project named on the command line opened),
// driven through the steps above in a window of its own.
Outcome run_editor(const fs::path& root, std::optional<fs::path> project, const std::string& language_box) {
    // The file dialogs: a stand-in zenity, which picks the small MIDI file
    // for the import.
    const fs::path midi = root / "tune.mid";
    {
        score::ScoreDocument tune;
        EXPECT_TRUE(tune.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
        auto bytes = im_export::export_midi(tune);
        EXPECT_TRUE(bytes);
        test_support::write_file(
            midi, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    const fs::path dialogs = root / "dialogs";
    fs::create_directories(dialogs);
    test_support::write_file(dialogs / "zenity", "#!/bin/sh\necho '" + midi.string() + "'\n");
    fs::permissions(dialogs / "zenity", fs::perms::owner_all);
    test_support::ScopedEnv path("PATH", dialogs.string() + ":" + std::getenv("PATH"));
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
    test_support::ScopedEnv portable("VELMORA_PORTABLE_DIR", root.string());
    test_support::ScopedEnv quiet("VELMORA_LOG", "off");

    GuiLaunch launch = launch_with_settings();
    launch.project_path = std::move(project);
    WindowOptions options = window_options(launch.settings, false);
    options.renderer = RendererKind::OpenGl;
    Shown shown;
    Outcome outcome;
    std::thread driver([&] { drive(shown, language_box, outcome.failure); });
    std::unique_ptr<VelmoraApp> app;
    const auto run =
        run_window(options, [&](RepaintHandle window) -> std::expected<FrameFunction, std::string> {
            if (auto look = test_support::set_up_editor_look(); !look) {
                return std::unexpected(look.error());
            }
            AppStart start;
            start.project_path = launch.project_path;
            start.warnings = launch.warnings;
            app = VelmoraApp::with_settings(launch.settings, std::move(start));
            app->roll_fonts = PianoRollSurface{installed_fonts().font(FontFamily::Proportional, 11),
                                               installed_fonts().font(FontFamily::Phosphor, 11)};
            app->roll_fonts.mono_font = installed_fonts().font(FontFamily::Monospace, 11);
            app->portraits.uploader = &window_texture_uploader();
            app->repaint = std::make_shared<const workers::GuiContext>(
                workers::GuiContext{[window] { window.request(); }});
            return [&](const FrameInput& input, ViewportCommands& commands) {
                app->ui(input, commands);
                commands.repaint_after = milliseconds(16);
                publish(*app, shown);
            };
        });
    shown.window_gone = true;
    driver.join();
    EXPECT_TRUE(run.has_value()) << run.error();
    {
        const std::lock_guard lock(shown.mutex);
        outcome.warnings = shown.warnings;
        outcome.log = shown.log;
    }
    app.reset();
    return outcome;
}

// The longest runs of "N", "L" and "P" in the project's score text, read
// with sqlite3 (through python3, as the other window tests read a score).
std::string stored_runs(const fs::path& project) {
    return test_support::sqlite3_through_python(project,
                                                "SELECT ron FROM track_def WHERE track_id = '__score__'",
                                                R"PY(
import re, sys
text = sys.stdin.read()
for letter in "NLP":
    runs = [len(r) for r in re.findall(letter + "{50,}", text)]
    print(letter, max(runs) if runs else 0)
)PY");
}

TEST(OutsideNamesWindow, AProjectAndSettingsWithNamesOf100kBOpenShowEveryWindowSaveAndQuit) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    test_support::make_render_ready(root.path());
    // A voice named N..., singing with the language package L... and one
    // pitch layer P..., each 100 kB.
    const fs::path project = root / "names.velmora";
    {
        score::ScoreDocument song;
        song.name = "names";
        ASSERT_TRUE(song.add_note_on_channel(960, 1920, 64, score::MidiChannel(0)));
        score::VocalCast& cast = song.cast_mut(score::MidiChannel(0));
        cast.name = std::string(kLongName, 'N');
        cast.language_plugin_id = std::string(kLongName, 'L');
        cast.plugin_layers = {{std::string(kLongName, 'P'), true}};
        cast.plugin_layers_explicit = true;
        ASSERT_TRUE(project::save(project, song, 1));
    }
    // The settings file: an audio host H..., a default language package
    // D... and the key of "export labels" K..., each 100 kB.
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "settings.ron") << fmt::format(
        "(\n  audio_host: \"{}\",\n  default_language_plugin_id: \"{}\",\n"
        "  keybinds: {{\n    export_labels: (ctrl: true, alt: false, shift: false, key: \"{}\"),\n"
        "  }},\n)\n",
        std::string(kLongName, 'H'), std::string(kLongName, 'D'), std::string(kLongName, 'K'));

    const auto start = std::chrono::steady_clock::now();
    // The language box shows the start of the settings' default package.
    const Outcome outcome = run_editor(root.path(), project, std::string(12, 'D'));
    std::cout << "window test took "
              << std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - start).count()
              << " s\n";
    ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
    // Told in the window: the project's three names and the settings' three.
    EXPECT_TRUE(outcome.warnings.contains(long_names_notice(3)))
        << ::testing::PrintToString(outcome.warnings);
    EXPECT_TRUE(outcome.warnings.contains("Settings: " + long_names_notice(3)))
        << ::testing::PrintToString(outcome.warnings);
    // The save holds the cut names.
    EXPECT_EQ(stored_runs(project), "N 1024\nL 1024\nP 1024\n");
}

TEST(OutsideNamesWindow, ALanguagePackageNamedWith100kBOpensShowsEveryWindowSavesAndQuits) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    test_support::make_render_ready(root.path());
    // The project's test language package, its name replaced by one of
    // 100 kB, and its manifest's digest by the new script's.
    test_support::add_test_language_package(root.path(), "lang.vi.test");
    const fs::path package = root / "plugins" / "lang.vi.test";
    std::string code = test_support::read_file(package / "plugin.iife.js");
    const std::string name = "name: \"Vietnamese (test)\"";
    ASSERT_NE(code.find(name), std::string::npos);
    code.replace(code.find(name), name.size(), fmt::format("name: \"V\".repeat({})", kLongName));
    test_support::write_file(package / "plugin.iife.js", code);
    const std::string digest =
        test_support::run({"sha256sum", (package / "plugin.iife.js").string()}).out.substr(0, 64);
    std::string manifest = test_support::read_file(package / "plugin.toml");
    const std::size_t line = manifest.find("sha256 = \"");
    ASSERT_NE(line, std::string::npos);
    manifest.replace(line + 10, 64, digest);
    test_support::write_file(package / "plugin.toml", manifest);
    // Saved once before, so that Ctrl+S saves in place.
    const fs::path project = root / "song.velmora";
    {
        score::ScoreDocument song;
        song.name = "song";
        ASSERT_TRUE(song.add_note_on_channel(960, 1920, 64, score::MidiChannel(0)));
        song.notes[0].lyric = "la";
        ASSERT_TRUE(project::save(project, song, 1));
    }

    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run_editor(root.path(), project, "Automatic");
    std::cout << "window test took "
              << std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - start).count()
              << " s\n";
    ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
    // Told in the window: the render log holds the package's warning (its
    // name, and its one member's, which the host names after the package).
    const std::string told = "2 name(s) were longer than 1024 bytes and were cut";
    EXPECT_TRUE(std::any_of(outcome.log.begin(), outcome.log.end(), [&](const std::string& line) {
        return line.find(told) != std::string::npos;
    })) << ::testing::PrintToString(outcome.log);
}

} // namespace
} // namespace editor::ui::outside_names_window
