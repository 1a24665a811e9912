// The voice mixer in a real window on the X server, with portraits uploaded
// as OpenGL textures: a capture of the collapsed drawer and one of the
// expanded drawer holding an active card with a picture, a muted card with a
// picture and a card showing the placeholder. The pictures are kept in the
// build folder (captures/voice_mixer_*.png) to be looked at, and checked
// pixel by pixel by Debian's python3 with PIL.
#include "editor/ui/editor/voice_rail/portrait_asset.h"
#include "editor/ui/editor/voice_rail/portrait_files.h"
#include "editor/ui/editor/voice_rail/voice_mixer.h"
#include "editor/ui/platform/texture_uploader.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <sstream>

namespace editor::ui::voice_rail {
namespace {

constexpr float kPanelTop = 580;

struct CardBoxes {
    ImVec2 origin[3];
};

TEST(VoiceMixerCapture, CollapsedAndExpandedDrawers) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    test_support::TempDir faces;
    for (const auto& [name, color] : {std::pair{"TONE.png", "#2563EB"}, std::pair{"ALTO.png", "#059669"}}) {
        const auto made = test_support::run(
            {"convert", "-size", "68x68", std::string("xc:") + color, "PNG24:" + (faces / name).string()});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    models::ModelCatalog catalog;
    for (const char* id : {"TONE", "ALTO"}) {
        models::ModelMetadata model;
        model.id = id;
        model.name = id;
        catalog.models.push_back(model);
    }
    score::ScoreDocument document;
    score::VocalCast& soprano = document.cast_mut(score::MidiChannel(0));
    soprano.name = "Soprano";
    soprano.cast_id = "zephyron.tone";
    score::VocalCast& alto = document.cast_mut(score::MidiChannel(1));
    alto.name = "Alto";
    alto.cast_id = "zephyron.alto";
    alto.mute = true;
    document.cast_mut(score::MidiChannel(2)).name = "Bass";
    document.cast_mut(score::MidiChannel(2)).pan = 0.6f;
    document.active_channel = score::MidiChannel(0);
    const std::array<float, 16> levels{0.5f, 0.8f, 1.5f};
    PortraitCache cache;
    const std::vector<std::filesystem::path> folders{faces.path()};

    const std::filesystem::path shots[] = {VELMORA_BINARY_DIR "/captures/voice_mixer_collapsed.png",
                                           VELMORA_BINARY_DIR "/captures/voice_mixer_expanded.png"};
    std::filesystem::create_directories(shots[0].parent_path());
    for (const auto& shot : shots) {
        std::filesystem::remove(shot);
    }
    int phase = 0; // 0: collapsed, 1: expanded, 2: done
    int frames = 0;
    std::string outcome = "no picture";
    CardBoxes boxes{};
    int uploads_seen = 0;

    WindowOptions options;
    options.title = "voice mixer";
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        auto uploader = std::shared_ptr<TextureUploader>(make_gl_texture_uploader());
        auto textures = std::make_shared<PortraitTextures>(PortraitTextures{uploader.get(), {}});
        return [&, uploader, textures](const FrameInput& input, ViewportCommands& commands) {
            if (const auto saved = test_support::save_screenshot(input, shots[phase])) {
                outcome = *saved ? "written" : saved->error();
                frames = 0;
                if (++phase == 2) {
                    commands.close = true;
                }
            }
            if (phase == 2) {
                return;
            }
            const bool expanded = phase == 1;
            const float height = expanded ? 220.0f : 34.0f;
            ImGui::SetNextWindowPos(ImVec2(0, input.display_height - height));
            ImGui::SetNextWindowSize(ImVec2(input.display_width, height));
            ImGui::Begin(expanded ? "voice_mixer_expanded" : "voice_mixer_collapsed", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            const VoiceMixerArgs args{
                .document = document,
                .language = settings::UiLanguage::English,
                .name_mode = settings::ModelNameMode::Romanized,
                .models_directory = "/data/models",
                .language_choices = {},
                .meter_levels = levels,
                .expanded = expanded,
                .catalog = catalog,
                .textures = *textures,
                .portraits = [&](std::string_view cast_id, std::string_view model_path) {
                    return portrait_asset(
                        cache, catalog, [&] { return folders; }, cast_id, model_path);
                }};
            show_voice_mixer(args);
            ImGui::End();
            uploads_seen = static_cast<int>(textures->by_key.size());
            for (ImGuiWindow* window : GImGui->Windows) {
                if (std::string_view(window->Name).find("voice_mixer_scroll") != std::string_view::npos) {
                    for (int i = 0; i < 3; ++i) {
                        boxes.origin[i] =
                            ImVec2(window->Pos.x + 72.0f * static_cast<float>(i), window->Pos.y);
                    }
                }
            }
            if (++frames == 5) {
                commands.screenshot = true;
            }
            commands.repaint_after = std::chrono::milliseconds(0);
        };
    });
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_EQ(outcome, "written");
    EXPECT_EQ(uploads_seen, 2); // TONE and ALTO; the placeholder needs none

    // Collapsed: a 34-point strip at the bottom with the pink icon.
    const test_support::RunResult collapsed = test_support::run_python(
        "import sys\nfrom PIL import Image\n"
        "img = Image.open(sys.argv[1]).convert('RGB')\n"
        "w, h = img.size\npx = img.load()\n"
        "pink = sum(1 for y in range(h - 34, h) for x in range(0, 80) if px[x, y][0] - px[x, y][1] > 80)\n"
        "above = sum(1 for y in range(0, h - 34) for x in range(w) if px[x, y] != (255, 255, 255))\n"
        "print(pink, above)\n",
        {shots[0].string()});
    ASSERT_EQ(collapsed.status, 0) << collapsed.err;
    std::istringstream collapsed_facts(collapsed.out);
    int pink_icon = 0;
    int above = 0;
    collapsed_facts >> pink_icon >> above;
    EXPECT_GT(pink_icon, 10) << collapsed.out;
    EXPECT_EQ(above, 0) << collapsed.out;

    // Expanded: the pictures inside the portraits, the placeholder's fill,
    // the active card's outline and the muted card's slate meter.
    std::string points;
    for (int i = 0; i < 3; ++i) {
        points +=
            fmt::format("{},{};", static_cast<int>(boxes.origin[i].x), static_cast<int>(boxes.origin[i].y));
    }
    const test_support::RunResult expanded = test_support::run_python(
        "import sys\nfrom PIL import Image\n"
        "img = Image.open(sys.argv[1]).convert('RGB')\npx = img.load()\n"
        "cards = [tuple(map(int, p.split(','))) for p in sys.argv[2].split(';') if p]\n"
        "for x, y in cards:\n"
        "    print(*px[x + 12, y + 50], *px[x + 3, y + 3], *px[x + 0, y + 40], *px[x + 23, y + 119])\n",
        {shots[1].string(), points});
    ASSERT_EQ(expanded.status, 0) << expanded.err;
    std::istringstream expanded_facts(expanded.out);
    std::array<std::array<int, 12>, 3> facts{};
    for (auto& card : facts) {
        for (int& v : card) {
            expanded_facts >> v;
        }
    }
    auto near = [](const int* c, std::array<int, 3> ref, int tolerance) {
        return std::abs(c[0] - ref[0]) <= tolerance && std::abs(c[1] - ref[1]) <= tolerance &&
               std::abs(c[2] - ref[2]) <= tolerance;
    };
    // Inside the portraits, off the placeholder's icon: the two pictures,
    // then the placeholder: pink scaled by 0.8 (inactive) and 0.7 (no
    // emphasis), drawn over the white card.
    EXPECT_TRUE(near(&facts[0][0], {0x25, 0x63, 0xEB}, 2)) << expanded.out;
    EXPECT_TRUE(near(&facts[1][0], {0x05, 0x96, 0x69}, 2)) << expanded.out;
    EXPECT_TRUE(near(&facts[2][0], {235, 134, 179}, 4)) << expanded.out;
    // The picture's rounded corner lets the card show through.
    EXPECT_FALSE(near(&facts[0][3], {0x25, 0x63, 0xEB}, 10)) << expanded.out;
    // The active card's outline at its left edge is the accent; an inactive
    // card's is pale slate.
    EXPECT_TRUE(near(&facts[0][6], {0x25, 0x63, 0xEB}, 60)) << expanded.out;
    EXPECT_TRUE(near(&facts[1][6], {226, 232, 240}, 12)) << expanded.out;
    // The muted card's lowest meter segment is slate; the active card's is
    // its accent.
    EXPECT_TRUE(near(&facts[1][9], {100, 116, 139}, 6)) << expanded.out;
    EXPECT_TRUE(near(&facts[0][9], {0x25, 0x63, 0xEB}, 6)) << expanded.out;
}

} // namespace
} // namespace editor::ui::voice_rail
