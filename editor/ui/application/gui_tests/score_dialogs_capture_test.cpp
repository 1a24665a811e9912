// The import dialog and the tempo edit dialog in a real window on the X
// server: the import dialog of a MusicXML file, that of a file without
// pitched channels, the first again with its cast drop-down open, and the
// tempo dialog.
// The pictures are kept in the build folder (captures/) to be looked at; the
// test checks that each was written and that the tempo dialog sits on the
// window's centre.
#include "editor/test_support/editor_run.h"
#include "editor/ui/application/tests/import_test_catalog.h"
#include "editor/ui/application/view/import_dialog.h"
#include "editor/ui/application/view/tempo_dialog.h"
#include "editor/ui/platform/texture_uploader.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

// Runs one window and draws a dialog state after another in it, saving a picture of each under the
// name listed here. Each frame first tries to save a picture asked for earlier, then draws the
// dialog that `shot` selects, and after a few frames asks for the next picture. `shot`, `frames`
// and `pending` carry this from frame to frame, and `written` collects the names that were saved.
// The order here must match the switch in the frame function, and the tempo dialog's picture also
// gives the size for the centre check.
constexpr std::array<const char*, 4> kDialogShots = {"import_dialog_musicxml.png",
                                                     "import_dialog_no_channels.png",
                                                     "import_dialog_cast_list.png", "tempo_dialog.png"};

// Fills the dialog's state from a format hint and the pitched channels. The first channel becomes
// the source: {0, 3} gives source 0 and target 2. With no channels the source keeps its default.
ImportDialogState capture_import_state(im_export::FormatHint hint, std::vector<score::MidiChannel> channels,
                                       const char* path) {
    ImportDialogState state;
    state.path = path;
    state.pitched_channels = std::move(channels);
    state.format_hint = std::move(hint);
    // Read from the state, as `hint` has been moved from by now. Both options come out on for
    // MusicXML and off for MIDI.
    state.filter_unvoiced_notes = state.unroll_lyrics =
        state.format_hint.kind == im_export::FormatHint::Kind::MusicXml;
    if (!state.pitched_channels.empty()) {
        state.source_channel = state.pitched_channels.front();
    }
    state.target_channel = score::MidiChannel(2);
    return state;
}

TEST(ScoreDialogsCapture, ImportAndTempoDialogs) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    const models::ModelCatalog catalog = test::import_test_catalog();
    const std::vector<plugin_protocol::PluginControlChoice> choices = {{"velmora.vi", "Tiếng Việt"}};
    ImportDialogState musicxml = capture_import_state(im_export::FormatHint::music_xml(),
                                                      {score::MidiChannel(0), score::MidiChannel(3)},
                                                      "/home/singer/scores/đếm sao.musicxml");
    musicxml.cast_id = "zephyron.tone";
    musicxml.language_plugin_id = "velmora.vi";
    ImportDialogState empty =
        capture_import_state(im_export::FormatHint::midi(), {}, "/home/singer/scores/drums only.mid");
    empty.cast_id = "zephyron.custom";
    TempoAnchorRequest tempo{1920, 96.5};
    std::vector<std::string> written;
    std::size_t shot = 0;
    int frames = 0;
    bool pending = false;
    std::array<float, 2> tempo_centre{};

    WindowOptions options;
    options.title = "score dialogs";
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        auto uploader = std::shared_ptr<TextureUploader>(make_gl_texture_uploader());
        auto portraits =
            std::make_shared<voice_rail::PortraitTextures>(voice_rail::PortraitTextures{uploader.get(), {}});
        // The portraits hold a plain pointer to the uploader, and both are locals of the set-up
        // function, so the frame function keeps shared copies of its own. The rest is captured by
        // reference and outlives the run in the test body.
        return [&, uploader, portraits](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = std::chrono::milliseconds(16);
            if (pending) {
                if (const auto saved = test_support::save_screenshot(input, folder / kDialogShots[shot])) {
                    // A failed save still moves on to the next shot, so the run reaches its end
                    // and the count of written pictures shows the failure.
                    if (*saved) {
                        written.push_back(kDialogShots[shot]);
                    }
                    pending = false;
                    frames = 0;
                    ++shot;
                }
            }
            if (shot >= kDialogShots.size()) {
                commands.close = true;
                return;
            }
            const ImportDialogView view{catalog, choices, settings::ModelNameMode::Romanized,
                                        settings::UiLanguage::English, *portraits};
            // Also queued ahead of the tempo dialog, so the centre check holds only if that dialog
            // places itself.
            ImGui::SetNextWindowPos(ImVec2(80, 60), ImGuiCond_Always);
            switch (shot) {
            case 0:
                (void)show_import_dialog(musicxml, view);
                break;
            case 1:
                (void)show_import_dialog(empty, view);
                break;
            case 2:
                // The frame that saves the previous picture already draws this shot with `frames`
                // at 0, so 1 means its second frame.
                if (frames == 1) {
                    // Opens the cast combo box's drop-down as its click would.
                    const ImGuiID combo = ImHashStr("##import-cast", 0, ImHashStr("Import score"));
                    ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, combo));
                }
                (void)show_import_dialog(musicxml, view);
                break;
            default: {
                (void)show_tempo_dialog(tempo, 1920, settings::UiLanguage::English);
                if (ImGuiWindow* window = ImGui::FindWindowByName("Tempo")) {
                    tempo_centre = {window->Pos.x + window->Size.x * 0.5f,
                                    window->Pos.y + window->Size.y * 0.5f};
                }
                break;
            }
            }
            // The fifth frame of a shot asks for the picture, which gives ImGui time to settle the
            // dialog's size. While a picture is pending the dialog is still drawn but not counted.
            if (!pending && ++frames > 4) {
                commands.screenshot = true;
                pending = true;
            }
        };
    });
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_EQ(written.size(), kDialogShots.size());
    EXPECT_EQ(musicxml.cast_id, "zephyron.tone") << "opening the list chose nothing";

    // The tempo dialog sits on the window's centre.
    const test_support::PngInfo png = test_support::read_png(folder / kDialogShots[3]);
    ASSERT_TRUE(png.error.empty()) << png.error;
    // ImGui positions are compared with picture pixels directly, so one unit must be one pixel.
    EXPECT_NEAR(tempo_centre[0], png.width / 2.0f, 1.0f);
    EXPECT_NEAR(tempo_centre[1], png.height / 2.0f, 1.0f);
}

} // namespace
} // namespace editor::ui
