// The application's word for a voice whose language no installed package
// serves: set by the language engine refresh for the active voice, with
// the language and the folder packages go in, and handed to the phone bar
// of the piano roll, which shows it in place of its "no phones" hint.
#include "editor/ui/application/tests/app_fixture.h"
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

} // namespace
} // namespace editor::ui
