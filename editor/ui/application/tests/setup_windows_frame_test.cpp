// The setup step of whole frames in a headless toolkit context: which of
// the wizard, voice-model and runtime windows show, at what size, and what
// closing them does to the application's flags.
#include "editor/setup/tests/setup_test_catalogs.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/workers/queue/tests/scripted_lane.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace editor::ui {
namespace {

struct SetupWindowsFrame : ::testing::Test {
    test::PortableData data;
    test_support::ImGuiHarness ui;
    VelmoraApp app;

    void SetUp() override {
        app.settings = test::test_settings(data.root.path());
        app.settings_save.saved = app.settings;
        app.roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
        app.setup_open = false;
    }
    std::function<void(const FrameInput&)> body() {
        return [this](const FrameInput& input) {
            ViewportCommands commands;
            app.ui(input, commands);
        };
    }
    void frame() { ui.frame(body()); }
    // The window whose id follows "###" in its title, when the last frame
    // showed it.
    static ImGuiWindow* shown(const char* id) {
        ImGuiWindow* window = ImGui::FindWindowByName((std::string("###") + id).c_str());
        return window != nullptr && window->Active ? window : nullptr;
    }
    // Clicks the item `id` of `window` and runs the frames the click takes.
    void click_item(ImGuiWindow* window, ImGuiID id) {
        ASSERT_NE(window, nullptr);
        const std::string name = window->Name;
        const auto at = ui.find_item(name.c_str(), id, body());
        ASSERT_TRUE(at) << "no item in " << name;
        ui.click(at->first, at->second);
        for (int i = 0; i < 4; ++i) {
            frame();
        }
    }
};

TEST_F(SetupWindowsFrame, EachWindowShowsWhileItsFlagIsSetAtItsSize) {
    frame();
    EXPECT_EQ(shown("velmora_setup"), nullptr);
    EXPECT_EQ(shown("velmora_models"), nullptr);
    EXPECT_EQ(shown("velmora_runtime"), nullptr);

    app.setup_open = app.models_open = app.runtime_open = true;
    frame();
    const ImGuiWindow* setup = shown("velmora_setup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->Size.x, 680.0f);
    EXPECT_EQ(setup->Size.y, 540.0f);
    EXPECT_TRUE(setup->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_TRUE(setup->HasCloseButton);
    const ImGuiWindow* models = shown("velmora_models");
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(models->Size.x, 760.0f);
    EXPECT_EQ(models->Size.y, 520.0f);
    EXPECT_FALSE(models->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_NE(shown("velmora_runtime"), nullptr);
    // Showing them changes no flag.
    EXPECT_TRUE(app.setup_open && app.models_open && app.runtime_open);
    EXPECT_FALSE(app.settings.onboarding_seen);
}

TEST_F(SetupWindowsFrame, TheModelChoiceIsKeptInsideTheCatalogue) {
    app.models_open = true;
    app.model_choice = 99;
    frame();
    EXPECT_EQ(app.model_choice, models::catalog().models.size() - 1);
}

TEST_F(SetupWindowsFrame, ClosingTheModelWindowCountsAsOnboardingClosingTheWizardDoesNot) {
    app.models_open = true;
    frame();
    ImGuiWindow* models = shown("velmora_models");
    ASSERT_NE(models, nullptr);
    click_item(models, ImHashStr("#CLOSE", 0, models->ID));
    EXPECT_FALSE(app.models_open);
    EXPECT_TRUE(app.settings.onboarding_seen);
    EXPECT_EQ(shown("velmora_models"), nullptr);

    app.settings.onboarding_seen = false;
    app.setup_open = true;
    frame();
    ImGuiWindow* setup = shown("velmora_setup");
    ASSERT_NE(setup, nullptr);
    // The first page's left button: "setup-later".
    const std::string later = foundation::tr_id(app.settings.language, "setup-later");
    click_item(setup, ImHashStr(later.c_str(), 0, setup->ID));
    EXPECT_FALSE(app.setup_open);
    EXPECT_FALSE(app.settings.onboarding_seen);
    EXPECT_EQ(shown("velmora_setup"), nullptr);
}

// The last page's "Run first inference" in the frame: the voice the check
// runs with becomes the settings' default model, its folder as text (a name
// that is not UTF-8 with U+FFFD), and the frame's settings save carries it,
// while the check waits on the engine lane.
TEST_F(SetupWindowsFrame, TheFirstInferenceMakesItsVoiceTheDefaultModelAndSavesIt) {
    workers::testing::ScriptedWorker scripted;
    app.io = std::move(scripted.worker);
    const std::filesystem::path models = data.root / "mod\xff"
                                                     "els";
    app.settings.models_directory = models.string();
    app.settings_save.saved = app.settings;
    std::filesystem::create_directories(app.settings.runtime_directory);
    test_support::write_file(std::filesystem::path(app.settings.runtime_directory) / "libonnxruntime.so",
                             "ELF");
    const models::ModelMetadata& voice = models::default_model();
    setup::setup_test::install_test_model(models / voice.id, voice.version);
    ASSERT_TRUE(app.settings.default_model_path.empty());

    app.setup_open = true;
    app.setup.step = setup::SetupStep::Ready;
    frame();
    ImGuiWindow* setup = shown("velmora_setup");
    ASSERT_NE(setup, nullptr);
    const std::string run = foundation::tr_id(app.settings.language, "setup-run-first-inference");
    click_item(setup, ImHashStr(run.c_str(), 0, setup->ID));

    const std::optional<workers::testing::ReceivedJob> check =
        scripted.lane(workers::TaskLane::Engine).next_job();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->job_index, workers::IoJob(workers::job::FirstRunInference{}).index());
    const std::string expected = data.root.path().string() +
                                 "/mod\xEF\xBF\xBD"
                                 "els/" +
                                 voice.id;
    EXPECT_EQ(app.settings.default_model_path, expected);
    ASSERT_TRUE(app.settings_save.pending);
    EXPECT_EQ(app.settings_save.pending->settings.default_model_path, expected);
    const std::optional<workers::testing::ReceivedJob> save =
        scripted.lane(workers::TaskLane::Filesystem).next_job();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->job_index, workers::IoJob(workers::job::SaveSettings{}).index());
    scripted.lane(workers::TaskLane::Engine).answer(workers::result::Cancelled{});
    scripted.lane(workers::TaskLane::Filesystem).answer(workers::result::Cancelled{});
}

} // namespace
} // namespace editor::ui
