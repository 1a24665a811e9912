// The editor with a runtime and a voice but no language package, as a user
// meets it, in English and in Vietnamese: a project with a sung note is
// opened and baked with Ctrl+Return (typed with xdotool). The bake fails
// before the engine is asked, saying that no package for the voice's
// language is installed and where packages go (the data folder's
// "plugins"), which the lane thread's diagnostic records; the phone bar says
// the same under the note. The window is pictured before and after the
// bake (beside the build, "missing_language_*.png") to be looked at.
#include "editor/project/project_files.h"
#include "editor/settings/settings_file.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using editor::ui::roll_window::RollWindow;

// Prints how many pixels of the screenshot argv[1] inside the box argv[2:6]
// are reddish: the small text of the bake band's "FAILED" in the roll's red
// (#EF4444), blended into the white band, once a bake failed.
constexpr std::string_view kRedScript = R"PY(
import sys

img = picture(sys.argv[1])
x0, y0, x1, y1 = (int(v) for v in sys.argv[2:6])
box = img[y0:y1, x0:x1]
r, g, b = box[..., 0], box[..., 1], box[..., 2]
print(int(((r > 180) & (r - g >= 60) & (r - b >= 60)).sum()))
)PY";

int red_pixels(const fs::path& png, const std::array<int, 4>& box) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kRedScript),
                                 {png.string(), std::to_string(box[0]), std::to_string(box[1]),
                                  std::to_string(box[2]), std::to_string(box[3])});
    EXPECT_EQ(run.status, 0) << run.err;
    return std::atoi(run.out.c_str());
}

// The lane threads' diagnostics written under the data folder so far.
std::string lane_diagnostics(const fs::path& root) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / "diagnostics" / "panics", error)) {
        text += test_support::read_file(entry.path());
    }
    return text;
}

TEST(MissingLanguageWindow, ABakeSaysWhichLanguageHasNoPackageAndWherePackagesGo) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    for (const auto& [language, tag] : {std::pair{editor::settings::UiLanguage::English, "en"},
                                        std::pair{editor::settings::UiLanguage::Vietnamese, "vi"}}) {
        SCOPED_TRACE(tag);
        test_support::TempDir root;
        const std::vector<std::string> env = editor::ui::roll_window::ready_editor_env(root.path());
        editor::settings::AppSettings settings = editor::settings::AppSettings::defaults_for(1, root.path());
        settings.language = language;
        const auto saved = editor::settings::save_settings_file(root / "config" / "settings.ron", settings);
        ASSERT_TRUE(saved) << saved.error();
        const fs::path project = root / "sing.velmora";
        editor::score::ScoreDocument score;
        score.name = "sing";
        const auto note = score.add_note_on_channel(0, 960, 64, editor::score::MidiChannel(0));
        ASSERT_TRUE(note.has_value());
        score.find_note(*note)->lyric = "la";
        ASSERT_TRUE(editor::project::save(project, score, 1));

        test_support::Child editor({test_support::velmora_program(), project.string()}, env);
        const unsigned long window =
            editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - sing.velmora");
        ASSERT_NE(window, 0u);
        RollWindow roll(root.path(), std::string("missing_language_") + tag + "_");
        const editor::ui::roll_window::WindowGeometry where =
            editor::ui::roll_window::window_geometry(window);
        roll.move(where.x + where.width / 2, where.y + where.height / 2);
        roll.look_until("phones", [](const auto& seen) { return seen.notes.size() == 1; });

        roll.xdotool({"key", "ctrl+Return"});
        const std::string want =
            "No language package for vi is installed. Language packages go in " + (root / "plugins").string();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (lane_diagnostics(root.path()).find(want) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const std::string diagnostics = lane_diagnostics(root.path());
        EXPECT_NE(diagnostics.find("error: " + want + "\n"), std::string::npos) << diagnostics;
        EXPECT_EQ(diagnostics.find("Keep bake singers hot"), std::string::npos) << diagnostics;
        // Pointer moves bring frames until one shows the failure: the bake
        // band's red "FAILED" at the right of the roll, under the ruler.
        const std::array<int, 4> band = {where.x + where.width * 6 / 10, where.y + 104,
                                         where.x + where.width * 8 / 10, where.y + 124};
        int step = 0;
        roll.look_until("baked", [&](const auto&) {
            roll.move(where.x + where.width / 2 + (++step % 2) * 5, where.y + where.height / 2);
            return red_pixels(root / "baked.png", band) > 10;
        });
        EXPECT_GT(red_pixels(root / "baked.png", band), 10) << "no failed bake shown";

        ASSERT_TRUE(test_support::close_dropping_edits(window));
        EXPECT_EQ(editor.wait(), 0);
    }
}

} // namespace
