// The wizard drawn in a headless toolkit context: every page in both
// languages keeps the window's identity and shows its header and texts, and a
// pointer click on the forward button reaches the reducer.
#include "editor/setup/tests/setup_test_catalogs.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/setup/setup_wizard.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace editor::ui {
namespace {

using setup::initial_setup_state;
using setup::kSetupSteps;
using setup::readiness;
using setup::setup_step_message_id;
using setup::SetupContext;
using setup::SetupFrameResult;
using setup::SetupReadiness;
using setup::SetupState;
using setup::SetupStep;
using setup::step_header_label;

namespace fs = std::filesystem;

// The harness's drawn text is searched without spaces or line breaks, so expected strings are
// stripped the same way: "1  Welcome" becomes "1Welcome". Working on bytes is fine for Vietnamese,
// since no byte of a multi-byte UTF-8 character equals a space or a newline.
std::string without_spaces(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || c == '\n'; }),
        text.end());
    return text;
}

// Members are initialised in the order they are declared, and two depend on earlier ones: settings
// takes its paths from root, and state is made from voices. Keep that order when adding members.
struct SetupWizardDraw : ::testing::Test {
    test_support::TempDir root{"velmora-setup-draw"};
    settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
    SetupReadiness ready;
    runtime::RuntimeCatalog runtimes = setup::setup_test::builtin_runtimes();
    models::ModelCatalog voices = setup::setup_test::test_voices();
    SetupState state = initial_setup_state(voices);
    test_support::ImGuiHarness ui;
    bool open = true;
    // Overwritten by each call of body(), so it holds the result of the latest frame only.
    SetupFrameResult last;

    // Builds the context anew on each call, so a test can change the settings, the readiness or a
    // catalogue between frames and the next frame shows it.
    void body() {
        last = show_setup_wizard(open, state,
                                 SetupContext{.settings = settings,
                                              .readiness = ready,
                                              .runtimes = runtimes,
                                              .voices = voices,
                                              .busy = false,
                                              .install_busy = false,
                                              .status = ""});
    }
    void frame() {
        ui.frame([&](const ui::FrameInput&) { body(); });
    }
};

TEST_F(SetupWizardDraw, EveryPageInBothLanguages) {
    // Just strings put in the readiness; the test creates no such files.
    ready.runtime_library = "/r/onnxruntime/libonnxruntime.so";
    ready.model_path = "/m/ALPHA";
    state.selected_models = {"ALPHA", "BETA"};
    // The second column is a message id, not a text, so one table serves both languages.
    const struct {
        SetupStep step;
        std::string_view must_show; // a message id of the page
    } pages[] = {{SetupStep::Welcome, "setup-welcome-heading"},
                 {SetupStep::Eula, "setup-accept-eula"},
                 {SetupStep::Runtime, "setup-archive-verification"},
                 {SetupStep::Voices, "setup-accept-voice-terms"},
                 {SetupStep::Ready, "setup-ready-heading"}};
    for (const settings::UiLanguage language :
         {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        settings.language = language;
        for (const auto& page : pages) {
            SCOPED_TRACE(::testing::Message() << int(language) << " " << page.must_show);
            // The step is set directly instead of by clicking through, so a page is drawn whether
            // or not the steps before it were completed.
            state.step = page.step;
            // ImGui lays out partly from sizes measured in the previous frame, so the text is read
            // after a second frame of the same page.
            frame();
            frame();
            // ImGui restarts the hash at "###", so the text before it does not count. This finds
            // the window under a title in either language.
            const ImGuiWindow* window = ImGui::FindWindowByID(ImHashStr("###velmora_setup"));
            ASSERT_NE(window, nullptr);
            // The size is the same on the five pages and in both languages: longer texts must not
            // stretch the window.
            EXPECT_EQ(window->Size.x, 680.0f);
            EXPECT_EQ(window->Size.y, 540.0f);
            // The title follows the language; the identity stays.
            const std::string drawn = ui.drawn_text();
            EXPECT_NE(drawn.find(without_spaces(ui::foundation::tr_id(language, "setup-title"))),
                      std::string::npos)
                << drawn;
            // The header lists the whole row of steps on each page, so the labels are looked for
            // whichever page is current.
            for (const SetupStep step : kSetupSteps) {
                EXPECT_NE(drawn.find(without_spaces(step_header_label(
                              step, ui::foundation::tr_id(language, setup_step_message_id(step))))),
                          std::string::npos)
                    << drawn;
            }
            EXPECT_NE(drawn.find(without_spaces(ui::foundation::tr_id(language, page.must_show))),
                      std::string::npos)
                << drawn;
            EXPECT_TRUE(open);
        }
    }
}

TEST_F(SetupWizardDraw, RuntimePageOffersOnlyPublishedBuilds) {
    state.step = SetupStep::Runtime;
    for (const settings::UiLanguage language :
         {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        settings.language = language;
        const auto text = [&](std::string_view id) {
            return without_spaces(ui::foundation::tr_id(language, id));
        };
        // The label contains the component's name, so it is formatted with the argument "cpu"
        // before it can be searched for.
        const std::string button = without_spaces(ui::foundation::tr_message(
            language, i18n::UiMessage("setup-download-runtime").with("component", "cpu")));
        // With the two languages this runs unpublished, published, unpublished, published, so the
        // page is seen changing in both directions within one window.
        for (const bool published : {false, true}) {
            SCOPED_TRACE(::testing::Message() << int(language) << " published " << published);
            runtimes =
                published ? setup::setup_test::published_runtimes() : setup::setup_test::builtin_runtimes();
            frame();
            frame();
            const std::string drawn = ui.drawn_text();
            // The built-in builds: said to be unpublished, with no size and
            // no button; published, the size and the button.
            EXPECT_EQ(drawn.find(text("setup-download-metadata-pending")) != std::string::npos, !published)
                << drawn;
            EXPECT_EQ(drawn.find(button) != std::string::npos, published) << drawn;
            // A substring search, so a size such as "10.0 MB" would match as well; the published
            // test size, 123.5 MB, does not.
            EXPECT_EQ(drawn.find("0.0MB"), std::string::npos) << drawn;
            EXPECT_EQ(drawn.find("123.5MB") != std::string::npos, published) << drawn;
        }
    }
}

TEST_F(SetupWizardDraw, ClickingGetStartedOpensTheAgreement) {
    frame();
    const std::string name = ui::foundation::tr_id(settings.language, "setup-title") + "###velmora_setup";
    // A widget's id is its label hashed with the id on top of the stack, here the window's own.
    // Wrapping the button in a PushID or a child window would change the id, and this line would
    // have to follow.
    const ImGuiID button = ImHashStr(ui::foundation::tr_id(settings.language, "setup-get-started").c_str(), 0,
                                     ImHashStr("###velmora_setup"));
    const auto at = ui.find_item(name.c_str(), button, [&](const ui::FrameInput&) { body(); });
    ASSERT_TRUE(at);
    ui.click(at->first, at->second);
    // Press and release can take several frames to arrive. The loop stops at the first change of
    // step, and the limit of four turns a missed click into a failed check instead of an endless
    // loop.
    for (int i = 0; i < 4 && state.step == SetupStep::Welcome; ++i) {
        frame();
    }
    EXPECT_EQ(state.step, SetupStep::Eula);
    // The last frame drawn is the one in which the step changed, so this shows that the click was
    // not taken as the choice to set up later.
    EXPECT_FALSE(last.later);
}

} // namespace
} // namespace editor::ui
