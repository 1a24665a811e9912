// The inspector in a real window on the X server, driven by xdotool: the
// phoneme palette opened and played in Plan mode, and a pitch layer dragged
// to the end of a stack of three in Pitch mode. Where to point is found
// first in a headless context with the same fonts, theme and panel size.
// The captured pictures are kept in the build folder (captures/) to be looked
// at, and checked for the colours the panel must show.
#include "editor/test_support/x11_window.h"
#include "editor/ui/editor/inspector/tests/inspector_fixture.h"
#include "editor/ui/editor/phoneme_palette/phoneme_palette.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace editor::ui::inspector_test {
namespace {

using namespace std::chrono_literals;

// What the panel shows: the same in the headless finder and the window.
struct PanelScene {
    score::ScoreDocument document;
    std::set<score::NoteId> selection;
    InspectorState state;
    std::vector<PluginAttributeRow> rows;
    HookTimings hooks;
    EditorMode mode = EditorMode::Plan;
};

void load_scene(InspectorFixture& f, const PanelScene& scene) {
    f.document = scene.document;
    f.selection = scene.selection;
    f.state = scene.state;
    f.rows = scene.rows;
    f.hooks = scene.hooks;
    f.mode = scene.mode;
}

// Counts the pixels of a PNG within 8 of each colour, as PIL reads them.
constexpr std::string_view kColourCountScript = R"PY(
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
px = list(img.getdata())
for colour in sys.argv[2:]:
    r, g, b = (int(v) for v in colour.split(","))
    print(sum(1 for p in px if abs(p[0] - r) <= 8 and abs(p[1] - g) <= 8 and abs(p[2] - b) <= 8))
)PY";

std::vector<int> colour_counts(const std::filesystem::path& png, const std::vector<Rgba8>& colours) {
    std::vector<std::string> args = {png.string()};
    for (const Rgba8& c : colours) {
        args.push_back(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    }
    const test_support::RunResult run = test_support::run_python(kColourCountScript, args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int> counts;
    std::istringstream lines(run.out);
    int n = 0;
    while (lines >> n) {
        counts.push_back(n);
    }
    return counts;
}

// The panel's window as the thread that drives it sees it: the scene, read
// between frames, and what the frames took of the pointer.
class PanelWindow {
public:
    explicit PanelWindow(PanelScene& scene) : scene_(scene) {}

    void set_window(unsigned long window) { window_ = window; }

    // Waits until a frame shows `done` of the scene, for at most a minute
    // (a loaded machine draws slowly); a failure fails the test.
    bool wait_for(const std::string& what, const std::function<bool(const PanelScene&)>& done) {
        const bool shown = test_support::wait_until([&] {
            std::lock_guard hold(lock);
            return done(scene_);
        });
        EXPECT_TRUE(shown) << "no frame showed " << what;
        return shown;
    }

    // The pointer moved to (x, y) of the window, and a frame that took it.
    void move(float x, float y) {
        const int px = static_cast<int>(x);
        const int py = static_cast<int>(y);
        EXPECT_TRUE(pointer.move_in(window_, px, py)) << "no frame took the pointer at " << px << ", " << py;
    }
    // The first button pressed or released, and a frame that took it.
    void button(bool down) { EXPECT_TRUE(pointer.press(down)) << "no frame took the button " << down; }

    std::mutex lock; // held by a frame while it draws the scene
    test_support::FramePointer pointer;

private:
    PanelScene& scene_;
    unsigned long window_ = 0;
};

// Opens a window drawing the scene's panel; `script` runs on a thread of its
// own with the window once the first frame was drawn, then the window is
// captured to `png` and closed. Returns the scene as the window left it.
PanelScene run_panel_window(PanelScene scene, const std::filesystem::path& png,
                            const std::function<void(PanelWindow&)>& script) {
    std::atomic<bool> drawn{false};
    std::atomic<bool> capture{false};
    std::string outcome = "no picture";
    PanelWindow panel(scene);
    RepaintHandle repaint;
    std::thread driver;
    WindowOptions options;
    options.title = "inspector capture";
    options.width = static_cast<int>(kPanelWidth) + 40;
    options.height = static_cast<int>(kPanelHeight) + 10;
    options.vsync = false;
    const auto run =
        run_window(options, [&](RepaintHandle handle) -> std::expected<FrameFunction, std::string> {
            repaint = handle;
            if (auto look = test_support::set_up_editor_look(); !look) {
                return std::unexpected(look.error());
            }
            driver = std::thread([&] {
                const unsigned long window = test_support::wait_for_window(getpid());
                if (window != 0 &&
                    test_support::wait_until([&] { return drawn.load(); }, test_support::kFirstFrameLimit)) {
                    panel.set_window(window);
                    script(panel);
                }
                capture = true;
                repaint.request();
            });
            return [&](const FrameInput& input, ViewportCommands& commands) {
                if (const auto saved = test_support::save_screenshot(input, png)) {
                    outcome = *saved ? "written" : saved->error();
                    commands.close = true;
                }
                std::lock_guard hold(panel.lock);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(kPanelWidth, kPanelHeight));
                ImGui::Begin("inspector", nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                bool splits = false;
                InspectorDocument lent(scene.document);
                InspectorArgs args{scene.rows,  {}, &splits,     lent,       scene.selection,
                                   scene.state, {}, scene.hooks, scene.mode, settings::UiLanguage::English};
                (void)show_inspector(args);
                ImGui::End();
                panel.pointer.record();
                drawn = true;
                if (capture.exchange(false)) {
                    commands.screenshot = true;
                }
                commands.repaint_after = 50ms;
            };
        });
    if (driver.joinable()) {
        driver.join();
    }
    EXPECT_TRUE(run) << (run ? "" : run.error());
    EXPECT_EQ(outcome, "written");
    return scene;
}

std::filesystem::path capture_path(const char* name) {
    const std::filesystem::path png = std::filesystem::path(VELMORA_BINARY_DIR) / "captures" / name;
    std::filesystem::create_directories(png.parent_path());
    std::filesystem::remove(png);
    return png;
}

TEST(InspectorCapture, PlanModeWithOneNoteAndThePhonemePalette) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    PanelScene scene;
    const auto ids = add_notes(scene.document, 0, {"ka", "ra"});
    scene.selection = {ids[0]};
    scene.mode = EditorMode::Plan;

    // Where the Edit button is, and the palette's k and a once it is open.
    ImVec2 edit;
    ImVec2 chip_k;
    ImVec2 chip_a;
    {
        InspectorFixture f;
        load_scene(f, scene);
        f.frame();
        const ImGuiID editor = label_id(f.panel_seed(), "phoneme_editor");
        const auto found_edit = f.find(label_id(editor, "Edit phonemes"));
        ASSERT_TRUE(found_edit);
        edit = *found_edit;
        f.state.phoneme_note = ids[0];
        f.relayout();
        f.frame();
        const ImGuiID palette = label_id(editor, "phoneme_palette");
        const auto chip = [&](std::size_t group, int index) {
            const std::string_view title = kPaletteGroups[group].title;
            return label_id(int_id(ImHashStr(title.data(), title.size(), palette), index), "##chip");
        };
        // The chips above the text field change the layout: look for a
        // with the k the first click will have put there.
        const auto found_k = f.find(chip(1, 0));
        f.state.phoneme_buffer = "k";
        f.relayout();
        f.frame();
        const auto found_a = f.find(chip(0, 0));
        ASSERT_TRUE(found_k && found_a);
        chip_k = *found_k;
        chip_a = *found_a;
    }

    const auto png = capture_path("inspector_plan_palette.png");
    // Each click, then the frame that shows what it did.
    const PanelScene after = run_panel_window(scene, png, [&](PanelWindow& panel) {
        const std::pair<ImVec2, std::function<bool(const PanelScene&)>> clicks[] = {
            {edit, [&](const PanelScene& seen) { return seen.state.phoneme_note == ids[0]; }},
            {chip_k, [](const PanelScene& seen) { return seen.state.phoneme_buffer == "k"; }},
            {chip_a, [](const PanelScene& seen) { return seen.state.phoneme_buffer == "k,a"; }},
        };
        for (const auto& [at, done] : clicks) {
            panel.move(at.x + 2, at.y + 2);
            panel.button(true);
            panel.button(false);
            if (!panel.wait_for("the click's effect", done)) {
                return;
            }
        }
    });
    EXPECT_EQ(after.state.phoneme_note, ids[0]);
    EXPECT_EQ(after.state.phoneme_buffer, "k,a");
    EXPECT_FALSE(after.document.find_note(ids[0])->phoneme_override.has_value());

    // The palette's frame fill, and the role colours of its chips' text and
    // outlines (pink onsets, green vowels, blue codas, slate breaths).
    const std::vector<int> counts =
        colour_counts(png, {{241, 245, 249}, {219, 39, 119}, {5, 150, 105}, {37, 99, 235}, {71, 85, 105}});
    ASSERT_EQ(counts.size(), 5u);
    EXPECT_GT(counts[0], 20000) << "palette frame";
    EXPECT_GT(counts[1], 500) << "onset chips";
    EXPECT_GT(counts[2], 100) << "vowel chips";
    EXPECT_GT(counts[3], 30) << "coda chips";
    EXPECT_GT(counts[4], 30) << "breath chips";
}

TEST(InspectorCapture, PitchModeWithThreeLayersOneDraggedToTheEnd) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    PanelScene scene;
    const auto ids = add_notes(scene.document, 0, {"ka"});
    scene.document.find_note(ids[0])->pitch_expression.points = {{0.0f, -30.0f}, {1.0f, 45.0f}};
    scene.selection = {ids[0]};
    scene.mode = EditorMode::Pitch;
    for (const char* package : {"fx.alpha", "fx.beta", "fx.gamma"}) {
        PluginAttributeRow row;
        row.package_id = package;
        row.package_name = std::string(package).substr(3);
        row.post_pitch = true;
        row.package_flag = std::string(package) != "fx.beta";
        row.control.key = "amount";
        row.control.label = "Amount";
        row.control.stages = {"post_pitch"};
        row.control.default_value = base::JsonValue{nlohmann::json(0.5)};
        scene.rows.push_back(row);
    }
    scene.hooks = {{"pitch_expression", 0.84}, {"fx.alpha", 1.25}, {"fx.gamma", 12.5}};

    ImVec2 alpha;
    ImVec2 gamma;
    {
        InspectorFixture f;
        load_scene(f, scene);
        f.frame();
        scene.document = f.document; // with the layers the first frame filled in
        const auto handle = [&](const char* package) {
            return label_id(label_id(label_id(f.panel_seed(), "insp_pitch_layer"), package), "##drag_handle");
        };
        const auto found_alpha = f.find(handle("fx.alpha"));
        const auto found_gamma = f.find(handle("fx.gamma"));
        ASSERT_TRUE(found_alpha && found_gamma);
        alpha = *found_alpha;
        gamma = *found_gamma;
    }

    const auto png = capture_path("inspector_pitch_layers.png");
    const PanelScene after = run_panel_window(scene, png, [&](PanelWindow& panel) {
        panel.move(alpha.x + 2, alpha.y + 2);
        panel.button(true);
        // Onto the lower half of gamma's row (the handle's top, the header
        // and the parameter row below it), in steps, each taken by a frame.
        const float target = gamma.y + 35.0f;
        for (int step = 1; step <= 8; ++step) {
            panel.move(alpha.x + 2, alpha.y + 2 + (target - alpha.y - 2) * static_cast<float>(step) / 8.0f);
        }
        panel.button(false);
        (void)panel.wait_for("the layers reordered", [](const PanelScene& seen) {
            return seen.document.casts[0].plugin_layers_explicit;
        });
        // Away from the rows, so that no hover shows in the picture.
        panel.move(350, 780);
    });
    std::vector<std::string> order;
    for (const auto& layer : after.document.casts[0].plugin_layers) {
        order.push_back(layer.package_id + (layer.enabled ? "" : "(off)"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"fx.beta(off)", "fx.gamma", "fx.alpha"}));
    EXPECT_TRUE(after.document.casts[0].plugin_layers_explicit);
}

} // namespace
} // namespace editor::ui::inspector_test
