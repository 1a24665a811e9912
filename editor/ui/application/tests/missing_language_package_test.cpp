// The application's word for a voice whose language no installed package
// serves: set by the language engine refresh for the active voice, with
// the language and the folder packages go in, and handed to the phone bar
// of the piano roll, which shows it in place of its "no phones" hint.
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace editor::ui {
namespace {

std::string without_spaces(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

i18n::UiMessage missing(std::string_view language, const std::filesystem::path& plugins) {
    return i18n::UiMessage("voice-language-package-missing")
        .with("language", language)
        .with("folder", plugins.string());
}

TEST(MissingLanguagePackage, TheRefreshNamesTheActiveVoicesLanguageAndThePluginsFolder) {
    test::PortableData data;
    auto app = VelmoraApp::with_settings(test::test_settings(data.root.path()), AppStart{});
    const AppPaths paths = AppPaths::discover();
    // Nothing installed: the active voice's "vi" has no package.
    ASSERT_TRUE(app->missing_language_package);
    EXPECT_EQ(*app->missing_language_package, missing("vi", data.plugins()));

    // A package for "vi" serves it.
    data.add_language_package("lang.vi.test");
    app->plugins_ui.reload(paths);
    app->reload_language_engine(paths);
    EXPECT_FALSE(app->missing_language_package);

    // A voice singing "ja" has none again, though a package is installed.
    app->edit_document().cast_mut(score::MidiChannel(0)).language = LanguageId::from("ja");
    app->reload_language_engine(paths);
    ASSERT_TRUE(app->missing_language_package);
    EXPECT_EQ(*app->missing_language_package, missing("ja", data.plugins()));
}

TEST(MissingLanguagePackage, ThePhoneBarOfTheRollSaysItInTheInterfacesLanguage) {
    test::PortableData data;
    auto app = VelmoraApp::with_settings(test::test_settings(data.root.path()), AppStart{});
    ASSERT_TRUE(app->missing_language_package);
    test_support::ImGuiHarness ui;
    app->roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    for (const auto language : {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        SCOPED_TRACE(static_cast<int>(language));
        app->settings.language = language;
        for (int i = 0; i < 3; ++i) {
            ViewportCommands commands;
            ui.frame([&](const FrameInput& input) { app->ui(input, commands); });
        }
        const std::string drawn = without_spaces(ui.drawn_text());
        EXPECT_NE(
            drawn.find(without_spaces(foundation::tr_message(language, *app->missing_language_package))),
            std::string::npos)
            << drawn;
        EXPECT_EQ(drawn.find("nophones-addlyrics"), std::string::npos) << drawn;
    }
}

// A voice whose language is 100 MB long (set here as a file could, were it
// not cut where it enters): the phone bar wraps the start of the message,
// and the window's other places that tell it (status, warnings, render log)
// draw their starts too, frame after frame.
TEST(MissingLanguagePackage, ALanguageOf100MbIsToldWithItsStart) {
    test::PortableData data;
    auto app = VelmoraApp::with_settings(test::test_settings(data.root.path()), AppStart{});
    app->edit_document().cast_mut(score::MidiChannel(0)).language = LanguageId{std::string(100'000'000, 'q')};
    app->reload_language_engine(AppPaths::discover());
    ASSERT_TRUE(app->missing_language_package);
    test_support::ImGuiHarness ui;
    app->roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    app->render_progress.log_open = true;
    for (int i = 0; i < 3; ++i) {
        ViewportCommands commands;
        ui.frame([&](const FrameInput& input) { app->ui(input, commands); });
    }
    const std::string drawn = ui.drawn_text();
    const auto shown = static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), 'q'));
    EXPECT_GT(shown, 100u);
    EXPECT_LE(shown, 6 * foundation::kMaxDrawnTextBytes);
    // The message up to the language's first letters.
    const std::string message =
        without_spaces(foundation::tr_message(settings::UiLanguage::English, missing("qqq", data.plugins())));
    const std::string head = message.substr(0, message.find("qqq") + 3);
    EXPECT_NE(without_spaces(drawn).find(head), std::string::npos) << head << "\n" << drawn.substr(0, 400);
}

} // namespace
} // namespace editor::ui
