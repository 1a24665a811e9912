// The first-run wizard of the real editor, driven with xdotool on an X
// server: a fresh portable data folder, test catalogues in the working
// folder and nginx on 127.0.0.1 serving the runtime and two voices. The
// clicks are placed by a headless twin of the wizard (wizard_twin.h) and
// the window's own pictures (editor_screen.h), kept beside the build as
// "setup_wizard_e2e_*.png" and "setup_wizard_cancel_*.png" for looking at.
//
// End to end: the read-me, the agreement, the runtime downloaded, both
// voices downloaded one after the other, the first inference; then the
// settings file records the onboarding and the voice as the default model, a
// new document (Ctrl+N, saved with Ctrl+S through a stand-in zenity and read
// back with sqlite3) sings with that voice, `--diagnostics` reports the
// runtime and the voice, and a second start opens no wizard. And a cancel from the
// status strip while the first of two voices trickles in: the wizard shows
// the error, nothing of either voice is left and the second is never
// fetched.
#include "editor/models/tests/model_zip_fixture.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/setup/gui_tests/editor_screen.h"
#include "editor/ui/setup/gui_tests/wizard_twin.h"
#include "editor/ui/setup/gui_tests/wizard_world.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace editor::ui::wizard_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The lines across the wizard around any page (editor_screen.h); the busy
// line and an error each add one.
constexpr int kPageLines = 3;

// A look that shows the green of a ready line: the runtime or a voice in
// place, the last page's summary.
bool ready(const ScreenLook& look) {
    return look.ready_pixels > 0;
}

// Asks `done` every half second until it holds; false after `limit`.
bool eventually(const std::function<bool()>& done, seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

// Whether the process `pid` (a child of this one) ended within `limit`;
// it is left to be reaped by its Child.
bool ends_within(pid_t pid, seconds limit) {
    return eventually(
        [pid] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        },
        limit);
}

// The editor under test, closed when the test leaves it, passed or not:
// asked as a window manager would until its window goes (the unsaved-changes
// guard asks about the voice the wizard bound, and a second close while it
// asks closes), then, should it stay, told to terminate, then killed.
class EditorRun {
public:
    explicit EditorRun(std::unique_ptr<test_support::Child> child) : child_(std::move(child)) {}
    ~EditorRun() { close(); }
    EditorRun(const EditorRun&) = delete;
    EditorRun& operator=(const EditorRun&) = delete;

    pid_t pid() const { return child_->pid(); }
    bool started() const { return child_->started(); }

    void close(unsigned long window = 0) {
        if (closed_ || !child_->started()) {
            return;
        }
        closed_ = true;
        if (window != 0) {
            (void)test_support::close_dropping_edits(window);
        }
        const pid_t pid = child_->pid();
        for (const int signal : {0, SIGTERM, SIGKILL}) {
            if (signal != 0 && pid > 0) {
                ::kill(pid, signal);
            }
            if (ends_within(pid, seconds(signal == 0 && window != 0 ? 10 : 5))) {
                break;
            }
        }
        child_->wait();
    }

private:
    std::unique_ptr<test_support::Child> child_;
    bool closed_ = false;
};

// A voice folder the wizard installed: the tiny voice's five files, byte for
// byte, and the install record.
void expect_installed_voice(const fs::path& folder) {
    for (const auto& [name, what] : models::testing::tiny_voice_listing()) {
        EXPECT_EQ("f:" + test_support::read_file(folder / name), what) << folder / name;
    }
    EXPECT_TRUE(fs::is_regular_file(folder / "velmora-model.toml")) << folder;
}

// The editor of `world` with file dialogs that a stand-in zenity answers:
// it prints the path the file `answer` holds (no session bus, so the portal
// is not asked).
std::unique_ptr<test_support::Child>
start_editor_with_dialogs(const WizardWorld& world, const fs::path& dialogs, const fs::path& answer) {
    fs::create_directories(dialogs);
    test_support::write_file(dialogs / "zenity", "#!/bin/sh\ncat '" + answer.string() + "'\n");
    fs::permissions(dialogs / "zenity", fs::perms::owner_all);
    std::vector<std::string> env = world.environment();
    env.push_back("PATH=" + dialogs.string() + ":" + std::getenv("PATH"));
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dialogs / "no-bus").string());
    return std::make_unique<test_support::Child>(
        std::vector<std::string>{"env", "-C", world.working_dir().string(), test_support::velmora_program()},
        env);
}

// The window's title, as the window manager reads it.
std::string window_title(unsigned long window) {
    const std::string text = test_support::xprop(window, {"_NET_WM_NAME"});
    const std::size_t open = text.find('"');
    const std::size_t close = text.rfind('"');
    return open == std::string::npos || close <= open ? std::string()
                                                      : text.substr(open + 1, close - open - 1);
}

// Types `keys` into the editor's window until `seen` holds, looking for a
// few seconds after each time: a key the editor has not taken yet (a frame
// still drawing, the pointer not yet over the window) is sent again.
bool type_until(unsigned long window, const std::string& keys, const std::function<bool()>& seen) {
    return eventually(
        [&] {
            const test_support::RunResult typed = test_support::run_x_client(
                {"xdotool", "mousemove", "--window", std::to_string(window), "640", "400", "key", keys});
            EXPECT_EQ(typed.status, 0) << typed.err;
            return eventually(seen, seconds(5));
        },
        seconds(120));
}

// The settings file's `default_model_path`, as Python reads it; "-" when the
// key is not there.
std::string saved_default_model(const fs::path& settings_file) {
    const test_support::RunResult read = test_support::run_python(
        "import re, sys\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "found = re.search(r'\\bdefault_model_path\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"', text)\n"
        "print(found.group(1) if found else '-', end='')\n",
        {settings_file.string()});
    EXPECT_EQ(read.status, 0) << read.err;
    return read.out;
}

// After the wizard closed over a first inference with the voice `voice`:
// the settings file names it as the default model, and a new document
// (Ctrl+N) binds its voice to it, as the new document saved with Ctrl+S
// holds it in its score, read with sqlite3. The document the wizard left is
// saved first (it may hold a voice the wizard bound), so that Ctrl+N asks
// nothing. `answer` is the file whose path the stand-in zenity prints.
void expect_new_voice_sings_with(const WizardWorld& world, unsigned long window, const fs::path& voice,
                                 const fs::path& answer) {
    EXPECT_TRUE(
        eventually([&] { return saved_default_model(world.settings_file()) == voice.string(); }, seconds(30)))
        << test_support::read_file(world.settings_file());

    const fs::path first = world.working_dir() / "first.velmora";
    test_support::write_file(answer, first.string() + "\n");
    ASSERT_TRUE(type_until(window, "ctrl+s", [&] {
        return window_title(window) == "Velmora - first.velmora";
    })) << window_title(window);
    ASSERT_TRUE(type_until(window, "ctrl+n", [&] {
        return window_title(window) != "Velmora - first.velmora";
    })) << window_title(window);
    const fs::path fresh = world.working_dir() / "new.velmora";
    test_support::write_file(answer, fresh.string() + "\n");
    ASSERT_TRUE(type_until(window, "ctrl+s", [&] { return window_title(window) == "Velmora - new.velmora"; }))
        << window_title(window);
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    // Every voice model the new score names: the active voice's alone.
    const std::string models = test_support::sqlite3_through_python(
        fresh, "SELECT ron FROM track_def WHERE track_id = '__score__'",
        "import re, sys\n"
        "for path in re.findall(r'\\bmodel_path\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"', sys.stdin.read()):\n"
        "    if path:\n"
        "        print(path)\n");
    EXPECT_EQ(models, voice.string() + "\n");
}

std::string_view control_name(WizardControl control) {
    switch (control) {
    case WizardControl::Back:
        return "back";
    case WizardControl::Forward:
        return "forward";
    case WizardControl::AcceptAgreement:
        return "agreement box";
    case WizardControl::DownloadRuntime:
        return "runtime download";
    case WizardControl::VoiceBox:
        return "voice box";
    case WizardControl::AcceptVoiceTerms:
        return "voice terms box";
    case WizardControl::DownloadVoices:
        return "voices download";
    }
    return "?";
}

// The editor's wizard and its twin, clicked together.
class WizardDriver {
public:
    WizardDriver(const WizardWorld& world, unsigned long window, const std::string& prefix)
        : twin_(world.data(), world.runtime_catalogue(), world.voice_catalogue()),
          screen_(window, shots_.path(), prefix) {}

    EditorScreen& screen() { return screen_; }
    WizardTwin& twin() { return twin_; }

    // Waits until the editor shows the wizard idle (its page between the
    // three lines that frame every page: no busy line, no error) and
    // `shown` in two looks in a row, the second a frame or more after the
    // first (a job's result can start the next job in the frame that applies
    // it), and returns that look, the picture kept as `name`. After presses,
    // the wizard must also differ from the look the last settle returned,
    // outside the controls pressed (whose colours change as the pointer
    // reaches them): a page turned, a line added. A click goes once, and the
    // editor takes it only when it next draws, which a loaded machine delays
    // past a look or two that still show the page before it.
    ScreenLook settle(const std::string& name, const std::function<bool(const ScreenLook&)>& shown = {},
                      seconds limit = seconds(90)) {
        const fs::path settled = shots_.path() / "settled.png";
        const fs::path now = shots_.path() / (name + ".png");
        const std::vector<test_support::PixelBox> pressed = std::exchange(pressed_, {});
        ScreenLook look;
        int idle_looks = 0;
        const bool idle = eventually(
            [&] {
                look = screen_.look(name);
                const bool resting =
                    look.wizard && look.separators == kPageLines && look.error_pixels == 0 &&
                    (!shown || shown(look)) &&
                    (pressed.empty() || test_support::pixels_apart(
                                            settled, now,
                                            test_support::PixelBox{look.wizard->x, look.wizard->y,
                                                                   look.wizard->width, look.wizard->height},
                                            pressed) > kTurnedPixels);
                idle_looks = resting ? idle_looks + 1 : 0;
                return idle_looks == 2;
            },
            limit);
        EXPECT_TRUE(idle) << name << ": the wizard did not come to rest: " << look.text;
        if (look.wizard) {
            wizard_ = *look.wizard;
        }
        fs::copy_file(now, settled, fs::copy_options::overwrite_existing);
        return look;
    }

    // Clicks `control` where the twin's layout puts it on the page both show,
    // in the editor's wizard (at its window's corner found by the last look)
    // and in the twin. False when the twin has no such control to click.
    bool press(WizardControl control, std::size_t row = 0) {
        const std::optional<WizardPoint> at = twin_.where(control, row);
        if (!at) {
            ADD_FAILURE() << "no " << control_name(control) << " on the twin's page "
                          << static_cast<int>(twin_.state().step);
            return false;
        }
        // The twin first: it reads the disk as the editor does when the
        // click reaches it, before the jobs the click starts change it.
        twin_.click(*at);
        const int x = wizard_.x + static_cast<int>(std::lround(at->x));
        const int y = wizard_.y + static_cast<int>(std::lround(at->y));
        screen_.click(x, y);
        // The control and, for a check box, its label beside it.
        pressed_.push_back(test_support::PixelBox{x - 160, y - 14, 320, 28});
        return true;
    }

    // From the welcome page past the agreement and the runtime page, whose
    // runtime is in place already, to the voices page; that page's look.
    ScreenLook walk_to_voices() {
        settle("1_welcome");
        EXPECT_TRUE(press(WizardControl::Forward));
        settle("2_agreement");
        EXPECT_TRUE(press(WizardControl::AcceptAgreement));
        EXPECT_TRUE(press(WizardControl::Forward));
        const ScreenLook runtime = settle("3_runtime", ready);
        EXPECT_GT(runtime.ready_pixels, 0) << "the runtime found in place";
        EXPECT_TRUE(press(WizardControl::Forward));
        return settle("4_voices");
    }

private:
    // A page turned or a line added changes thousands of pixels.
    static constexpr int kTurnedPixels = 200;

    test_support::TempDir shots_{"velmora-wizard-shots"};
    WizardTwin twin_;
    EditorScreen screen_;
    ScreenRect wizard_;
    std::vector<test_support::PixelBox> pressed_; // the controls pressed since the last settle
};

TEST(SetupWizardEndToEnd, RuntimeTwoVoicesAndTheFirstInference) {
    for (const char* tool : {"xdotool", "import", "tar", "zip"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    const WizardWorld world;
    const test_support::TempDir dialogs{"velmora-wizard-dialogs"};
    EditorRun editor(start_editor_with_dialogs(world, dialogs.path(), dialogs / "answer"));
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    WizardDriver wizard(world, window, "setup_wizard_e2e_");

    // Nothing installed: the wizard opens by itself, 680 x 540 as laid out.
    ScreenLook look = wizard.settle("1_welcome");
    ASSERT_TRUE(look.wizard) << look.text;
    const WizardPoint size = wizard.twin().window_size();
    EXPECT_EQ(look.wizard->width, static_cast<int>(size.x));
    EXPECT_EQ(look.wizard->height, static_cast<int>(size.y));
    EXPECT_EQ(size.x, 680.0f);
    EXPECT_EQ(size.y, 540.0f);

    // The read-me, then the agreement ticked.
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    wizard.settle("2_agreement");
    ASSERT_TRUE(wizard.press(WizardControl::AcceptAgreement));
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    look = wizard.settle("3_runtime");
    EXPECT_EQ(look.ready_pixels, 0) << "no runtime yet";

    // The runtime: downloaded from nginx, unpacked, and the page turns green.
    ASSERT_TRUE(wizard.press(WizardControl::DownloadRuntime));
    ASSERT_TRUE(wizard.twin().last_action());
    EXPECT_EQ(std::get<setup::DownloadRuntime>(*wizard.twin().last_action()),
              (setup::DownloadRuntime{std::string(kWizardRuntime), world.runtimes_dir().string()}));
    const fs::path library = world.runtimes_dir() / kWizardRuntime / "libonnxruntime.so";
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(library); }, seconds(180)));
    EXPECT_EQ(test_support::run({"cmp", VELMORA_ORT_LIBRARY, library.string()}).status, 0);
    look = wizard.settle("4_runtime_ready", ready);
    EXPECT_GT(look.ready_pixels, 0) << "the runtime's ready line";

    // Both voices: the default one is ticked, the second is added, the
    // terms accepted; they arrive one after the other.
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    wizard.settle("5_voices");
    ASSERT_TRUE(wizard.press(WizardControl::VoiceBox, 1));
    ASSERT_TRUE(wizard.press(WizardControl::AcceptVoiceTerms));
    ASSERT_TRUE(wizard.press(WizardControl::DownloadVoices));
    ASSERT_TRUE(wizard.twin().last_action());
    EXPECT_EQ(std::get<setup::DownloadVoices>(*wizard.twin().last_action()).requests.size(), 2u);
    for (const std::string_view id : kWizardVoices) {
        const fs::path folder = world.models_dir() / id;
        ASSERT_TRUE(
            eventually([&] { return fs::is_regular_file(folder / "velmora-model.toml"); }, seconds(120)))
            << id;
        expect_installed_voice(folder);
    }
    look = wizard.settle("6_voices_installed", ready);
    EXPECT_GT(look.ready_pixels, 0) << "the installed notes";
    const std::string log = world.server().access_log();
    const std::size_t alto = log.find("GET /" + world.voice_file(0));
    const std::size_t bass = log.find("GET /" + world.voice_file(1));
    ASSERT_NE(alto, std::string::npos) << log;
    ASSERT_NE(bass, std::string::npos) << log;
    EXPECT_LT(alto, bass) << "the queue keeps the catalogue's order: " << log;

    // The last page lists both parts; its button runs the first inference,
    // which closes the wizard.
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    look = wizard.settle("7_ready", ready);
    EXPECT_GT(look.ready_pixels, 0);
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    ASSERT_TRUE(eventually(
        [&] {
            look = wizard.screen().look("8_after_first_inference");
            return look.painted_percent > 90 && !look.wizard;
        },
        seconds(180)))
        << "the wizard stayed open after the first inference: " << look.text;

    // The onboarding is saved with the settings.
    const auto onboarded = [&] {
        return test_support::run_python(
                   "import re, sys\n"
                   "text = open(sys.argv[1], encoding='utf-8').read()\n"
                   "sys.exit(0 if re.search(r'\\bonboarding_seen\\s*:\\s*true\\b', text) "
                   "else 1)\n",
                   {world.settings_file().string()})
                   .status == 0;
    };
    EXPECT_TRUE(eventually(onboarded, seconds(30))) << test_support::read_file(world.settings_file());
    // The voice the first inference ran with is the default of new voices.
    expect_new_voice_sings_with(world, window, world.models_dir() / kWizardVoices[0], dialogs / "answer");
    editor.close(window);

    // The diagnostics report the runtime and the voice the wizard put in
    // place, as Python's json reads them.
    const test_support::RunResult report = world.diagnostics();
    ASSERT_EQ(report.status, 0) << report.err;
    const test_support::RunResult keys = test_support::run_python(
        "import json, sys\n"
        "report = json.loads(sys.stdin.read())\n"
        "print(json.dumps({k: report[k] for k in ('active_runtime', 'runtime_version', 'runtime_library', "
        "'model_id', 'model_version')}))\n",
        {}, test_support::RunOptions{.input = report.out});
    ASSERT_EQ(keys.status, 0) << keys.err << report.out;
    EXPECT_EQ(nlohmann::json::parse(keys.out), nlohmann::json({{"active_runtime", kWizardRuntime},
                                                               {"runtime_version", "1.24.1"},
                                                               {"runtime_library", library.string()},
                                                               {"model_id", kWizardVoices[0]},
                                                               {"model_version", "1.0.0"}}));

    // A second start finds everything in place and opens no wizard.
    EditorRun second(world.start_editor());
    ASSERT_TRUE(second.started());
    const unsigned long second_window = test_support::wait_for_window(second.pid());
    ASSERT_NE(second_window, 0u);
    const test_support::TempDir shots{"velmora-wizard-shots"};
    EditorScreen again(second_window, shots.path(), "setup_wizard_e2e_");
    // Once the window is drawn, and for a few frames more, no wizard.
    ScreenLook later;
    ASSERT_TRUE(eventually(
        [&] {
            later = again.look("9_second_start");
            return later.painted_percent > 90;
        },
        seconds(90)))
        << later.text;
    for (int i = 0; i < 3; ++i) {
        later = again.look("9_second_start");
        EXPECT_GT(later.painted_percent, 90) << later.text;
        EXPECT_FALSE(later.wizard) << later.text;
    }
    second.close(second_window);
}

TEST(SetupWizardEndToEnd, CancellingTheFirstOfTwoVoicesEmptiesTheQueue) {
    for (const char* tool : {"xdotool", "import", "tar", "zip"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    // The runtime is there already; the first voice trickles in.
    const WizardWorld world(/*slow_first_voice=*/true);
    world.install_runtime_beforehand();
    EditorRun editor(world.start_editor());
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    WizardDriver wizard(world, window, "setup_wizard_cancel_");

    ScreenLook look = wizard.walk_to_voices();
    ASSERT_TRUE(wizard.press(WizardControl::VoiceBox, 1));
    ASSERT_TRUE(wizard.press(WizardControl::AcceptVoiceTerms));
    ASSERT_TRUE(wizard.press(WizardControl::DownloadVoices));

    // While the first voice downloads, the wizard shows the busy line and
    // the status strip the task's cancel button.
    ASSERT_TRUE(eventually(
        [&] {
            look = wizard.screen().look("5_downloading");
            return look.strip_button && look.separators == kPageLines + 1;
        },
        seconds(60)))
        << look.text;
    wizard.screen().click(look.strip_button->x + look.strip_button->width / 2,
                          look.strip_button->y + look.strip_button->height / 2);

    // The cancel ends the download and the queue: the wizard rests with its
    // error under the page, the cancel button is gone, nothing of the first
    // voice is left and the second is never asked for.
    ASSERT_TRUE(eventually(
        [&] {
            look = wizard.screen().look("6_cancelled");
            return look.wizard && look.separators == kPageLines + 1 && look.error_pixels > 0 &&
                   !look.strip_button;
        },
        seconds(60)))
        << look.text;
    // The server logs a request when it ends: the first voice's, cut short
    // by the cancel, comes once the job has let go of its connection.
    std::string log;
    EXPECT_TRUE(eventually(
        [&] {
            log = world.server().access_log();
            return log.find("GET /" + world.voice_file(0)) != std::string::npos;
        },
        seconds(60)))
        << log;
    EXPECT_EQ(log.find("GET /" + world.voice_file(1)), std::string::npos) << log;
    for (const std::string_view id : kWizardVoices) {
        EXPECT_FALSE(fs::exists(world.models_dir() / id)) << id;
    }
    if (fs::is_directory(world.models_dir())) {
        EXPECT_TRUE(test_support::tree_listing(world.models_dir()).empty())
            << "partial files are left in " << world.models_dir();
    }
    editor.close(window);
}

TEST(SetupWizardEndToEnd, ARuntimePutInPlaceByHandSettlesTheFailedInstall) {
    for (const char* tool : {"xdotool", "import", "tar", "zip"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    // The catalogue names a runtime archive the server no longer has.
    const WizardWorld world;
    const fs::path tarball = world.server().root() / "onnxruntime-linux-x64-1.29.0.tgz";
    ASSERT_TRUE(fs::remove(tarball)) << tarball;
    EditorRun editor(world.start_editor());
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    WizardDriver wizard(world, window, "setup_wizard_by_hand_");

    wizard.settle("1_welcome");
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    wizard.settle("2_agreement");
    ASSERT_TRUE(wizard.press(WizardControl::AcceptAgreement));
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    wizard.settle("3_runtime");
    ASSERT_TRUE(wizard.press(WizardControl::DownloadRuntime));

    // The download fails: the error shows under the page, no green line.
    ScreenLook look;
    ASSERT_TRUE(eventually(
        [&] {
            look = wizard.screen().look("4_failed");
            return look.wizard && look.error_pixels > 0 && look.separators == kPageLines + 1;
        },
        seconds(120)))
        << look.text;
    EXPECT_EQ(look.ready_pixels, 0) << look.text;

    // The runtime copied in by hand: the page turns green and the failure,
    // which no longer applies, leaves with it.
    world.install_runtime_beforehand();
    look = wizard.settle("5_by_hand", ready);
    EXPECT_GT(look.ready_pixels, 0) << look.text;
    EXPECT_EQ(look.error_pixels, 0) << look.text;
    editor.close(window);
}

// A voice installed long ago whose "info.toml" names another version than
// the catalogue's, fixed in place: no folder's time moves, no input comes,
// and still the voices page marks it installed, Continue leads on, the
// first inference runs with it and makes it the default of new voices.
TEST(SetupWizardEndToEnd, AVoiceFixedInPlaceIsSeenWithoutInput) {
    for (const char* tool : {"xdotool", "import", "tar", "zip"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    const WizardWorld world;
    world.install_runtime_beforehand();
    const fs::path voice = world.models_dir() / kWizardVoices[0];
    fs::create_directories(world.models_dir());
    fs::copy(models::testing::tiny_voice_dir(), voice, fs::copy_options::recursive);
    const std::string info = test_support::read_file(voice / "info.toml");
    const std::size_t version = info.find("version = \"1.0.0\"");
    ASSERT_NE(version, std::string::npos) << info;
    std::string wrong = info;
    wrong.replace(version, 17, "version = \"0.9.0\"");
    test_support::write_file(voice / "info.toml", wrong);
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& folder :
         {voice, world.models_dir(), world.runtimes_dir() / kWizardRuntime, world.runtimes_dir()}) {
        fs::last_write_time(folder, long_ago);
    }

    const test_support::TempDir dialogs{"velmora-wizard-dialogs"};
    EditorRun editor(start_editor_with_dialogs(world, dialogs.path(), dialogs / "answer"));
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    WizardDriver wizard(world, window, "setup_wizard_in_place_");
    ScreenLook look = wizard.walk_to_voices();
    EXPECT_EQ(look.ready_pixels, 0) << "no voice installed in the catalogue's version";

    // Fixed in place, with the window left alone: the watch sees it.
    const auto before = fs::last_write_time(voice);
    test_support::write_file(voice / "info.toml", info);
    EXPECT_EQ(fs::last_write_time(voice), before);
    EXPECT_TRUE(eventually(
        [&] {
            look = wizard.screen().look("5_voice_fixed");
            return look.ready_pixels > 0;
        },
        seconds(30)))
        << "the voice's installed note never showed: " << look.text;
    wizard.settle("5_voice_fixed");

    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    look = wizard.settle("6_ready", ready);
    EXPECT_GT(look.ready_pixels, 0);
    ASSERT_TRUE(wizard.press(WizardControl::Forward));
    ASSERT_TRUE(eventually(
        [&] {
            look = wizard.screen().look("7_after_first_inference");
            return look.painted_percent > 90 && !look.wizard;
        },
        seconds(180)))
        << "the wizard stayed open: " << look.text;
    // No install bound the voice: the first inference made it the default.
    expect_new_voice_sings_with(world, window, voice, dialogs / "answer");
    editor.close(window);
}

} // namespace
} // namespace editor::ui::wizard_test
