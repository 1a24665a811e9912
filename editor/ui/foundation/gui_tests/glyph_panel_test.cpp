// A real window on the X server drawing a panel of lyrics in the editor's
// languages and the editor's icons with the installed fonts; the captured
// picture is kept in the build folder (captures/glyph_panel.png) to be looked
// at, and checked for ink where each line and icon was drawn.
#include "editor/test_support/editor_run.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

#include <filesystem>
#include <sstream>

namespace editor::ui::foundation {
namespace {

// One lyric line of the panel with the family and size it is drawn in; the text is UTF-8 and goes
// unchanged to rich_label.
struct Line {
    const char* text;
    FontFamily family;
    float size;
};

// The lines mix scripts on purpose: Latin with stacked accents, kana and kanji, Hangul and Greek,
// in three families and at sizes from 11 to 16. The last three put several scripts in one line, so
// a family has to cover them all.
constexpr Line kLines[] = {
    {"Tiếng Việt: Hôm nay trời đẹp, ta cùng hát vang", FontFamily::Proportional, 16.0f},
    {"日本語: 歌の心を、あなたへ届けよう", FontFamily::Proportional, 16.0f},
    {"한국어: 노래하는 마음으로", FontFamily::Proportional, 16.0f},
    {"Ελληνικά: λόγος και μέλος", FontFamily::Proportional, 13.0f},
    {"Mono 13: là 歌の 노래 0123", FontFamily::Monospace, 13.0f},
    {"Serif 15: ước mơ 夢 꿈", FontFamily::Serif, 15.0f},
    {"Sans 11: nhỏ 小さい 작은", FontFamily::Proportional, 11.0f},
};

// A rectangle in the window's coordinates, later used unchanged as pixel coordinates in the
// picture.
struct Box {
    float x0, y0, x1, y1;
};

// Runs in two halves: the window draws frames until its picture is saved, then a Python script
// counts the ink in each recorded box. The locals below are captured by reference, so the
// callbacks share them with the checks after the run.
TEST(GlyphPanel, LyricsAndIconsAreDrawnWithTheInstalledFonts) {
    const std::filesystem::path png = VELMORA_BINARY_DIR "/captures/glyph_panel.png";
    std::filesystem::create_directories(png.parent_path());
    // A picture left by an earlier run must not pass for this one.
    std::filesystem::remove(png);
    std::vector<Box> boxes;
    // Stays as it is when the window ends before a picture arrives, so the assertion after the run
    // shows which of the cases happened.
    std::string outcome = "no picture";
    int frames = 0;

    WindowOptions options;
    options.title = "glyph panel";
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            // The picture asked for in one frame comes with the input of a later one. Until then
            // this yields nothing and the panel is simply drawn again.
            if (const auto saved = test_support::save_screenshot(input, png)) {
                outcome = *saved ? "written" : saved->error();
                commands.close = true;
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(input.display_width, input.display_height));
            ImGui::Begin("glyphs", nullptr, ImGuiWindowFlags_NoDecoration);
            // Refilled in each frame, so after the run it holds one set of boxes, that of the last
            // frame, rather than one set per frame.
            boxes.clear();
            for (const Line& line : kLines) {
                rich_label({line.text, line.family, line.size});
                // The item rectangle belongs to the label just drawn, so it has to be read before
                // the next item.
                boxes.push_back({ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                 ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y});
            }
            ImGui::Separator();
            for (std::size_t k = 0; k < kPhIcons.size(); ++k) {
                // Starts a new row at icons 0, 9, 18 and so on; the others continue the row.
                if (k % 9 != 0) {
                    ImGui::SameLine();
                }
                icon_btn_selected(kPhIcons[k], k % 3 == 0, "");
                // Cuts 4 off each side to keep the button's outline out of the count: a 32 by 28
                // button leaves 24 by 20, where only the glyph stands out from the fill.
                boxes.push_back({ImGui::GetItemRectMin().x + 4, ImGui::GetItemRectMin().y + 4,
                                 ImGui::GetItemRectMax().x - 4, ImGui::GetItemRectMax().y - 4});
            }
            ImGui::Separator();
            // These rows and the filled button below are for looking at only; no box is recorded
            // for them.
            for (float size : kFontSizes) {
                for (PhIcon icon : kPhIcons) {
                    rich_label(icon_size(icon, size));
                    ImGui::SameLine();
                }
                ImGui::NewLine();
            }
            icon_btn_filled(PhIcon::Play, IM_COL32(5, 150, 105, 255), IM_COL32(255, 255, 255, 255), "",
                            48.0f);
            ImGui::End();
            // Equality makes this a single request, in the fifth frame, though drawing goes on
            // until the picture is there.
            if (++frames == 5) {
                commands.screenshot = true;
            }
            // Asks for the next frame at once, so that the frame count advances without any input.
            commands.repaint_after = std::chrono::milliseconds(0);
        };
    });
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_EQ(outcome, "written");

    // Every line and icon box holds ink: pixels well apart from the box's
    // most common shade.
    std::string args;
    // Packs the boxes into one argument, such as "8,8,320,24;8,28,300,44;". The script drops the
    // empty piece after the last semicolon.
    for (const Box& box : boxes) {
        args += fmt::format("{},{},{},{};", static_cast<int>(box.x0), static_cast<int>(box.y0),
                            static_cast<int>(box.x1), static_cast<int>(box.y1));
    }
    const test_support::RunResult inked =
        test_support::run_python("import sys\n"
                                 "from PIL import Image\n"
                                 "image = Image.open(sys.argv[1]).convert('L')\n"
                                 "for box in filter(None, sys.argv[2].split(';')):\n"
                                 "    x0, y0, x1, y1 = map(int, box.split(','))\n"
                                 "    values = list(image.crop((x0, y0, x1, y1)).getdata())\n"
                                 "    background = max(set(values), key=values.count)\n"
                                 "    print(sum(1 for v in values if abs(v - background) > 48))\n",
                                 {png.string(), args});
    ASSERT_EQ(inked.status, 0) << inked.err;
    std::istringstream counts(inked.out);
    std::size_t index = 0;
    // The script prints one count per box in the same order, so the index names the failing box.
    // At least five pixels must differ from the background by more than 48 of the 255 grey levels.
    for (int ink; counts >> ink; ++index) {
        EXPECT_GT(ink, 4) << "box " << index;
    }
    // Catches a script that printed fewer or more counts than there are boxes, which the loop
    // alone would let through.
    EXPECT_EQ(index, boxes.size());
}

} // namespace
} // namespace editor::ui::foundation
