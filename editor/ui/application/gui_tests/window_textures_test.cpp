// The editor's pictures drawn by each renderer in a real window: the title
// bar's mark and a voice portrait, read from the X server's copy of the
// window (the first-frame capture draws with OpenGL alone, so only the window
// itself shows what Vulkan drew). The Vulkan runs go through the Khronos
// validation layer, which reports a misused API and, when the device ends,
// every object left behind. Pictures of the main window on each renderer in
// each language go to the build folder (captures/) to be looked at.
#include "editor/settings/settings_file.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/platform/frame_input.h"
#include "editor/ui/platform/png_file.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The portrait's two halves: colours that nothing else of the window uses.
// A placeholder, drawn when the picture never became a texture, is one flat
// colour, so both halves showing means the picture itself was drawn.
constexpr int kPortraitLeft[3] = {0, 170, 255};
constexpr int kPortraitRight[3] = {255, 190, 0};

// Pixels of the mark's pink (219, 39, 119) in the title bar's left cell
// (x below 60, y below 34), and pixels of each portrait half in the window.
constexpr std::string_view kPicturesLookScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
px = img.load()

def near(c, ref, tol):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))

mark = sum(1 for y in range(min(34, h)) for x in range(min(60, w)) if near(px[x, y], (219, 39, 119), 12))
left = (int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
right = (int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]))
left_count = right_count = 0
for y in range(34, h):
    for x in range(w):
        c = px[x, y]
        if near(c, left, 6):
            left_count += 1
        elif near(c, right, 6):
            right_count += 1
print("size", w, h, "mark", mark, "left", left_count, "right", right_count)
)PY";

struct PicturesLook {
    int width = 0;
    int height = 0;
    int mark = 0;
    int left = 0;
    int right = 0;
    std::string text;

    bool pictures_shown() const { return mark >= 100 && left >= 200 && right >= 200; }
};

// A 64 x 64 portrait: the left half one colour, the right half another.
void write_portrait(const fs::path& file) {
    editor::ui::CapturedImage image;
    image.width = 64;
    image.height = 64;
    image.rgba.resize(64 * 64 * 4);
    for (std::size_t y = 0; y < 64; ++y) {
        for (std::size_t x = 0; x < 64; ++x) {
            const int* colour = x < 32 ? kPortraitLeft : kPortraitRight;
            std::uint8_t* p = image.rgba.data() + (y * 64 + x) * 4;
            p[0] = static_cast<std::uint8_t>(colour[0]);
            p[1] = static_cast<std::uint8_t>(colour[1]);
            p[2] = static_cast<std::uint8_t>(colour[2]);
            p[3] = 255;
        }
    }
    const auto written = editor::ui::write_png_file(file, image);
    ASSERT_TRUE(written) << written.error();
}

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
constexpr const char* kValidationManifest =
    "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";

struct TexturesCase {
    const char* renderer;
    editor::settings::UiLanguage language;
    const char* name;
};

TEST(WindowTextures, TheMarkAndAVoicePortraitShowOnEachRendererInEachLanguage) {
    const TexturesCase cases[] = {
        {"vulkan", editor::settings::UiLanguage::English, "main_window_vulkan_en"},
        {"vulkan", editor::settings::UiLanguage::Vietnamese, "main_window_vulkan_vi"},
        {"opengl", editor::settings::UiLanguage::English, "main_window_opengl_en"},
        {"opengl", editor::settings::UiLanguage::Vietnamese, "main_window_opengl_vi"},
    };
    ASSERT_TRUE(fs::exists(kValidationManifest)) << "the set-up installs vulkan-validationlayers";
    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    fs::create_directories(captures);
    for (const TexturesCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root;
        // A data folder ready to sing with the tone voice, which the demo
        // song's voice takes, and that voice's portrait beside its model.
        test_support::make_render_ready(root.path());
        write_portrait(root / "models" / "TONE.png");
        editor::settings::AppSettings settings = editor::settings::AppSettings::defaults_for(1, root.path());
        settings.language = c.language;
        const auto saved = editor::settings::save_settings_file(root / "config" / "settings.ron", settings);
        ASSERT_TRUE(saved) << saved.error();

        std::vector<std::string> env = test_support::portable_env(root.path());
        env.push_back("VELMORA_LOG=off");
        const bool vulkan = std::string_view(c.renderer) == "vulkan";
        if (vulkan) {
            env.push_back(std::string("VK_INSTANCE_LAYERS=") + kValidationLayer);
        }
        test_support::Child editor({test_support::velmora_program(), std::string("--renderer=") + c.renderer},
                                   env);
        ASSERT_TRUE(editor.started());
        const unsigned long window = test_support::wait_for_window(editor.pid());
        ASSERT_NE(window, 0u);

        // The pictures show once the first frames are drawn; a loaded
        // machine may take long for them.
        const fs::path png = root / (std::string(c.name) + ".png");
        PicturesLook look;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!test_support::screenshot_window(window, png)) {
                break;
            }
            const test_support::RunResult check = test_support::run_python(
                kPicturesLookScript,
                {png.string(), std::to_string(kPortraitLeft[0]), std::to_string(kPortraitLeft[1]),
                 std::to_string(kPortraitLeft[2]), std::to_string(kPortraitRight[0]),
                 std::to_string(kPortraitRight[1]), std::to_string(kPortraitRight[2])});
            ASSERT_EQ(check.status, 0) << check.err;
            look = PicturesLook{};
            look.text = check.out;
            std::istringstream words(check.out);
            std::string word;
            words >> word >> look.width >> look.height >> word >> look.mark >> word >> look.left >> word >>
                look.right;
        } while (!look.pictures_shown() && std::chrono::steady_clock::now() < deadline);
        // Kept beside the build for looking at.
        std::error_code error;
        fs::copy_file(png, captures / (std::string(c.name) + ".png"), fs::copy_options::overwrite_existing,
                      error);
        EXPECT_FALSE(error) << error.message();

        EXPECT_GE(look.width, 1000) << look.text;
        EXPECT_GE(look.mark, 100) << "the title bar's mark: " << look.text;
        EXPECT_GE(look.left, 200) << "the portrait's left half: " << look.text;
        EXPECT_GE(look.right, 200) << "the portrait's right half: " << look.text;
        EXPECT_TRUE(test_support::close_dropping_edits(window));
        // The layer writes its reports to standard output.
        const std::string output = editor.read_all_stdout();
        EXPECT_EQ(editor.wait(), 0);
        EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
    }
}

} // namespace
