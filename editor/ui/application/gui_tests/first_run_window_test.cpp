// A first run of the editor as the README's command leaves it: the program in
// a folder of its own with its data folder beside it (the default layout, not
// the portable one), filled by scripts/make-ready-to-sing.sh, the real engine
// beside the editor and the settings in a configuration folder of their own.
// The demo song bakes with the placed voice and sings each note at its
// pitch; a demo voice without a model is never rendered from the program's
// folder, and once a voice is placed and bound through Casts -> "Use
// installed", pointer moves start no preview, no request finds the project
// changed and the bake completes; a launch with --renderer=opengl leaves the
// saved settings' renderer alone. And the README's way through, with the
// program's own renderer choice: placed, started, the demo baked, its stems
// exported as WAV through the folder dialog (the real zenity), the WAV
// singing each note at its pitch.
#include "editor/settings/settings_file.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "editor/ui/setup/gui_tests/editor_screen.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using editor::ui::wizard_test::EditorScreen;

// What the engine's log files in the data folder say (each line a JSON
// record in a zstd frame of its own): the preview requests it received, the
// requests that found the project changed, the failures that read a singer
// description from the program's own folder, and the pitch previews (the
// previews' last stage) it has handled.
constexpr std::string_view kEngineLogScript = R"PY(
import glob, json, subprocess, sys

previews = stale = program_folder = 0
pitch_asked = set()
pitch_handled = 0
for path in glob.glob(sys.argv[1] + "/diagnostics/logs/quillstone-*.log.zst"):
    text = subprocess.run(["zstd", "-dcq", path], capture_output=True, text=True).stdout
    for line in text.splitlines():
        try:
            fields = json.loads(line).get("fields", {})
        except ValueError:
            continue
        kind = str(fields.get("kind", ""))
        if fields.get("message") == "studio request received" and kind.startswith("PreviewTimingPitch"):
            previews += 1
            if "pitch: true" in kind:
                pitch_asked.add((path, fields.get("request_id")))
        if fields.get("message") == "studio request handled" and (path, fields.get("request_id")) in pitch_asked:
            pitch_handled += 1
        if fields.get("code") == "StaleRevision":
            stale += 1
        if ("`" + sys.argv[2] + "/info.toml`") in str(fields.get("message", "")):
            program_folder += 1
print("previews", previews, "stale", stale, "program_folder", program_folder, "pitch_handled", pitch_handled)
)PY";

// The pitch of a mono WAV (the first argument) in the middle of each note of
// the demo song (tools/make_demo_song.py, in the folder of the second
// argument): the strongest frequency of the note's middle 40 %, against the
// note's equal-tempered frequency; notes more than 3 % off are listed.
constexpr std::string_view kDemoPitchScript = R"PY(
import sys, wave
import numpy as np
sys.path.insert(0, sys.argv[2])
import make_demo_song as demo

w = wave.open(sys.argv[1])
rate = w.getframerate()
x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float64)
seconds_per_tick = 0.5 / demo.PPQ  # 120 beats per minute
tick = checked = off = 0
for pitch, length in demo.notes():
    start = (tick + length * 0.3) * seconds_per_tick
    end = (tick + length * 0.7) * seconds_per_tick
    tick += length
    part = x[int(start * rate):int(end * rate)]
    spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part)), n=1 << 18))
    found = np.argmax(spectrum) * rate / (1 << 18)
    expected = 440.0 * 2 ** ((pitch - 69) / 12)
    checked += 1
    if abs(found / expected - 1) > 0.03:
        off += 1
        print("note", pitch, "expected", round(expected, 1), "found", round(found, 1))
print("checked", checked, "off", off)
)PY";

struct EngineLog {
    int previews = 0;
    int stale = 0;
    int program_folder = 0;
    int pitch_handled = 0;
    std::string text;
};

// The editor program and the engine as hard links in `bin` (so that each
// sees `bin` as its own folder), the build's metadata beside them, the data
// folder bin/data and the settings in config/.
class InstalledEditor {
public:
    InstalledEditor() {
        std::error_code error;
        fs::create_directories(bin(), error);
        EXPECT_FALSE(error) << error.message();
        for (const char* program : {"velmora", "quillstone"}) {
            fs::create_hard_link(fs::path(VELMORA_BINARY_DIR) / "bin" / program, bin() / program, error);
            EXPECT_FALSE(error) << program << ": " << error.message();
        }
        fs::create_directory_symlink(fs::path(VELMORA_BINARY_DIR) / "bin" / "metadata", bin() / "metadata",
                                     error);
        EXPECT_FALSE(error) << error.message();
    }

    fs::path bin() const { return root_ / "bin"; }
    fs::path data() const { return bin() / "data"; }
    fs::path settings_file() const { return root_ / "config" / "velmora" / "settings.ron"; }
    const fs::path& root() const { return root_.path(); }

    // What the README's command places, with its output.
    std::string place() const {
        const test_support::RunResult run =
            test_support::run({"bash", VELMORA_SOURCE_DIR "/scripts/make-ready-to-sing.sh", data().string()});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    std::vector<std::string> env() const {
        return {"VELMORA_PORTABLE_DIR=", "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                "LSAN_OPTIONS=suppressions=" VELMORA_SOURCE_DIR
                "/scripts/lsan-suppressions.txt:print_suppressions=0"};
    }

    EngineLog engine_log() const {
        const test_support::RunResult run =
            test_support::run_python(kEngineLogScript, {data().string(), bin().string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EngineLog log;
        log.text = run.out;
        std::istringstream words(run.out);
        std::string word;
        words >> word >> log.previews >> word >> log.stale >> word >> log.program_folder >> word >>
            log.pitch_handled;
        return log;
    }

    // The autosave workspaces of untitled documents.
    std::vector<fs::path> workspaces() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data() / "autosave" / "unsaved", error)) {
            if (entry.path().extension() == ".velmora") {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    // The number of baked audio rows of voice 1 in those workspaces.
    int baked_voice_rows() const {
        int rows = 0;
        for (const fs::path& workspace : workspaces()) {
            const test_support::RunResult count =
                test_support::run({"sqlite3", "-readonly", workspace.string(),
                                   "SELECT count(*) FROM audio_track WHERE track_id = 'voice-1'"});
            rows += count.status == 0 ? std::atoi(count.out.c_str()) : 0;
        }
        return rows;
    }

private:
    test_support::TempDir root_{"velmora-first-run"};
};

// Waits up to `seconds` for `done`, checking twice a second.
bool wait_until(int seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pixels of the roll's bake lane drawn full, in its green (5, 150, 105), in
// the band of a window picture where the lane runs (below the ruler).
constexpr std::string_view kBakeLaneScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
px = img.load()
print(sum(1 for y in range(95, min(135, h)) for x in range(w) if px[x, y] == (5, 150, 105)))
)PY";

// The main window as the X server holds it, whichever renderer drew it, once
// the roll's bake lane shows the bake done (the stems land before the lane
// has followed them), kept in the build folder's captures/ as `name`.png to
// be looked at.
void capture_baked_window(unsigned long window, const std::string& name) {
    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    fs::create_directories(captures);
    const fs::path png = captures / (name + ".png");
    const bool baked = wait_until(120, [&] {
        if (!test_support::screenshot_window(window, png)) {
            return false;
        }
        const test_support::RunResult lane = test_support::run_python(kBakeLaneScript, {png.string()});
        return lane.status == 0 && std::atoi(lane.out.c_str()) > 2000;
    });
    EXPECT_TRUE(baked) << name << ": the bake lane did not turn green";
}

// The demo song's window title.
constexpr const char* kDemoTitle = "Velmora - Soprano";

TEST(FirstRunWindow, TheDemoSongBakesWithThePlacedVoice) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    InstalledEditor installed;
    const std::string placed = installed.place();
    EXPECT_NE(placed.find("placed ONNX Runtime"), std::string::npos) << placed;
    EXPECT_NE(placed.find("placed the test voice TONE"), std::string::npos) << placed;
    EXPECT_NE(placed.find("placed the Vietnamese test language package"), std::string::npos) << placed;

    test_support::Child editor({(installed.bin() / "velmora").string(), "--renderer=opengl"},
                               installed.env());
    const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, kDemoTitle);
    ASSERT_NE(window, 0u);
    editor::ui::roll_window::RollWindow roll(installed.root(), "first_run_bake_");
    const editor::ui::roll_window::WindowGeometry where = editor::ui::roll_window::window_geometry(window);
    roll.move(where.x + where.width / 2, where.y + 300);
    roll.xdotool({"key", "ctrl+Return"});
    EXPECT_TRUE(wait_until(180, [&] { return installed.baked_voice_rows() > 0; }));
    roll.look("baked");
    capture_baked_window(window, "first_run_baked_opengl_en");

    // The baked stem sings every note of the demo at its pitch: the FLAC row
    // decoded by flac, its pitch read by numpy.
    const std::vector<fs::path> workspaces = installed.workspaces();
    ASSERT_EQ(workspaces.size(), 1u);
    const fs::path flac = installed.root() / "voice-1.flac";
    const fs::path wav = installed.root() / "voice-1.wav";
    const test_support::RunResult extracted = test_support::run(
        {"sqlite3", "-readonly", workspaces.front().string(),
         "SELECT writefile('" + flac.string() + "', flac) FROM audio_track WHERE track_id = 'voice-1'"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const test_support::RunResult decoded =
        test_support::run({"flac", "-s", "-d", "-f", "-o", wav.string(), flac.string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const test_support::RunResult pitch =
        test_support::run_python(kDemoPitchScript, {wav.string(), VELMORA_SOURCE_DIR "/tools"});
    EXPECT_EQ(pitch.status, 0) << pitch.err;
    EXPECT_NE(pitch.out.find("checked 34 off 0"), std::string::npos) << pitch.out;

    const EngineLog log = installed.engine_log();
    EXPECT_EQ(log.program_folder, 0) << log.text;
    EXPECT_EQ(log.stale, 0) << log.text;
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

TEST(FirstRunWindow, UseInstalledThenPointerMovesAndABakeOnAFreshFolder) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    InstalledEditor installed;
    installed.place();
    // A runtime and a language package, no voice yet: the wizard opens.
    fs::remove_all(installed.data() / "models" / "TONE");

    test_support::Child editor({(installed.bin() / "velmora").string(), "--renderer=opengl"},
                               installed.env());
    const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, kDemoTitle);
    ASSERT_NE(window, 0u);
    EditorScreen screen(window, installed.root(), "first_run_casts_");
    editor::ui::roll_window::RollWindow roll(installed.root(), "first_run_casts_");
    const editor::ui::roll_window::WindowGeometry where = editor::ui::roll_window::window_geometry(window);

    // The demo's first preview ends in the wizard's error: the voice has no
    // model, and nothing is read from the program's folder in its place. (The
    // pointer moves meanwhile: the preview's deadline is looked at only in a
    // frame, and an idle window draws none.)
    int nudge = 0;
    const auto failed = [&] {
        roll.move(where.x + 900 + (nudge++ % 2) * 20, where.y + 250);
        return screen.look("unbound").error_pixels > 0;
    };
    EXPECT_TRUE(wait_until(120, failed));
    EXPECT_EQ(installed.engine_log().program_folder, 0) << installed.engine_log().text;

    // The voice arrives by hand and is bound through Casts.
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice",
             installed.data() / "models" / "TONE", fs::copy_options::recursive);
    const int pitch_before = installed.engine_log().pitch_handled;
    // Clicked once the Casts window shows: the topmost floating window, wider
    // than the wizard's 680 points (Ctrl+M again until it shows: a second
    // opens what is open). The click goes once.
    EXPECT_TRUE(test_support::send_until(
        [&] {
            return test_support::xdotool({"key", "ctrl+m"});
        },
        [&] {
            const auto casts = screen.look("casts");
            return casts.wizard && casts.wizard->width > 700;
        },
        {.again_after = std::chrono::seconds(5)}));
    screen.click(404, 360); // "Use installed"
    screen.look("bound");
    EXPECT_TRUE(wait_until(60, [&] {
        return read_text(installed.settings_file()).find("/models/TONE") != std::string::npos;
    })) << read_text(installed.settings_file());

    // The bound voice's previews settle: the engine has handled a pitch
    // preview, their last stage, after the binding. Then pointer moves over
    // the roll start none: none has come three seconds after them, well past
    // the previews' debounce.
    EXPECT_TRUE(wait_until(180, [&] { return installed.engine_log().pitch_handled > pitch_before; }))
        << "no pitch preview of the bound voice: " << installed.engine_log().text;
    const EngineLog before = installed.engine_log();
    for (int k = 0; k < 20; ++k) {
        roll.move(where.x + 300 + (k % 10) * 40, where.y + 250 + (k % 4) * 30);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const EngineLog after = installed.engine_log();
    EXPECT_EQ(after.previews, before.previews) << before.text << " / " << after.text;

    roll.xdotool({"key", "ctrl+Return"});
    EXPECT_TRUE(wait_until(180, [&] { return installed.baked_voice_rows() > 0; }));
    screen.look("baked");
    const EngineLog baked = installed.engine_log();
    EXPECT_EQ(baked.stale, 0) << baked.text;
    EXPECT_EQ(baked.program_folder, 0) << baked.text;

    // The launch's --renderer=opengl held for this launch only: the settings
    // saved after "Use installed" keep the default renderer.
    const std::string settings = read_text(installed.settings_file());
    EXPECT_NE(settings.find("renderer: Vulkan,"), std::string::npos) << settings;

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

// Every WAV file directly in `folder`.
std::vector<fs::path> wav_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".wav") {
            files.push_back(entry.path());
        }
    }
    return files;
}

TEST(FirstRunWindow, TheReadmeWayBakesTheDemoAndExportsItsStemAsAWavAtTheNotesPitches) {
    for (const char* tool : {"xdotool", "sqlite3", "zenity"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    InstalledEditor installed;
    const std::string placed = installed.place();
    EXPECT_NE(placed.find("placed ONNX Runtime"), std::string::npos) << placed;
    EXPECT_NE(placed.find("placed the test voice TONE"), std::string::npos) << placed;
    EXPECT_NE(placed.find("placed the Vietnamese test language package"), std::string::npos) << placed;
    const fs::path stems = installed.root() / "stems";
    fs::create_directories(stems);

    // The folder dialog is zenity's (no desktop portal), with GTK's
    // settings kept in memory.
    std::vector<std::string> env = installed.env();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (installed.root() / "no-bus").string());
    env.push_back("GSETTINGS_BACKEND=memory");
    test_support::Child editor({(installed.bin() / "velmora").string()}, env);
    const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, kDemoTitle);
    ASSERT_NE(window, 0u);
    editor::ui::roll_window::RollWindow roll(installed.root(), "first_run_readme_");
    const editor::ui::roll_window::WindowGeometry where = editor::ui::roll_window::window_geometry(window);
    roll.move(where.x + where.width / 2, where.y + 300);
    roll.xdotool({"key", "ctrl+Return"});
    EXPECT_TRUE(wait_until(180, [&] { return installed.baked_voice_rows() > 0; }));
    roll.look("baked");

    capture_baked_window(window, "first_run_baked_vulkan_en");

    // Export stems (once: a second would ask for a folder again). The
    // folder dialog opens on GTK's recent files, where Return in the
    // location field only completes a typed folder (it adds a "/") and never
    // chooses it; as a user would, Alt+Home goes to the home folder first,
    // and there Return chooses the typed folder. Each key goes once, when
    // the dialog has settled after the one before.
    roll.xdotool({"key", "ctrl+shift+e"});
    const test_support::RunResult found = test_support::run(
        {"timeout", "120", "xdotool", "search", "--sync", "--onlyvisible", "--class", "zenity"});
    const std::string dialog = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(dialog.empty()) << "no folder dialog: " << found.err;
    roll.xdotool({"windowfocus", "--sync", dialog});
    test_support::StillWindow folders(dialog, installed.root());
    ASSERT_TRUE(folders.settle("dialog", false)); // the file chooser takes keys once it has drawn
    roll.xdotool({"key", "alt+Home"});
    ASSERT_TRUE(folders.settle("home", true));
    roll.xdotool({"key", "ctrl+l"});
    ASSERT_TRUE(folders.settle("location_field", true));
    roll.xdotool({"type", "--delay", "30", stems.string()});
    ASSERT_TRUE(folders.settle("typed", true)); // the field completes what was typed
    roll.xdotool({"key", "Return"});
    // The export renders the voice again before it writes the WAV.
    EXPECT_TRUE(wait_until(300, [&] { return !wav_files(stems).empty(); }));
    const std::vector<fs::path> wavs = wav_files(stems);
    ASSERT_EQ(wavs.size(), 1u) << "the demo sings on one voice";
    roll.look("exported");

    const test_support::RunResult pitch =
        test_support::run_python(kDemoPitchScript, {wavs.front().string(), VELMORA_SOURCE_DIR "/tools"});
    EXPECT_EQ(pitch.status, 0) << pitch.err;
    EXPECT_NE(pitch.out.find("checked 34 off 0"), std::string::npos) << pitch.out;
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

// The demo song baked with the Vietnamese interface on each renderer, its
// main window kept to be looked at beside the English ones above.
TEST(FirstRunWindow, TheDemoBakedInVietnameseOnEachRenderer) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    for (const char* renderer : {"vulkan", "opengl"}) {
        SCOPED_TRACE(renderer);
        InstalledEditor installed;
        installed.place();
        editor::settings::AppSettings settings =
            editor::settings::AppSettings::defaults_for(1, installed.data());
        settings.language = editor::settings::UiLanguage::Vietnamese;
        const auto saved = editor::settings::save_settings_file(installed.settings_file(), settings);
        ASSERT_TRUE(saved) << saved.error();

        test_support::Child editor(
            {(installed.bin() / "velmora").string(), std::string("--renderer=") + renderer}, installed.env());
        const unsigned long window = editor::ui::roll_window::wait_for_editor_window(editor, kDemoTitle);
        ASSERT_NE(window, 0u);
        editor::ui::roll_window::RollWindow roll(installed.root(),
                                                 std::string("first_run_vi_") + renderer + "_");
        const editor::ui::roll_window::WindowGeometry where =
            editor::ui::roll_window::window_geometry(window);
        roll.move(where.x + where.width / 2, where.y + 300);
        roll.xdotool({"key", "ctrl+Return"});
        EXPECT_TRUE(wait_until(180, [&] { return installed.baked_voice_rows() > 0; }));
        roll.look("baked");
        capture_baked_window(window, std::string("first_run_baked_") + renderer + "_vi");
        ASSERT_TRUE(test_support::close_dropping_edits(window));
        EXPECT_EQ(editor.wait(), 0);
    }
}

} // namespace
