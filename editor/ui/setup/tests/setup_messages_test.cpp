// The wizard's texts: every message it shows in both message files, the
// step header, and the read-me and user agreement in both languages.
#include "editor/setup/setup_view.h"
#include "editor/ui/foundation/localizer.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/setup/setup_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace editor::ui {
namespace {

// Every message the wizard shows is in both message files, and the header
// reads "{number}  {name}".
TEST(SetupMessages, EveryTextIsTranslatedInBothLanguages) {
    // Messages that take no arguments, kept in alphabetical order. A message whose text needs a
    // value belongs in with_args below, where its arguments are supplied.
    const std::string_view ids[] = {"action-back",
                                    "models-installed",
                                    "setup-accept-eula",
                                    "setup-accept-voice-terms",
                                    "setup-archive-verification",
                                    "setup-component",
                                    "setup-continue",
                                    "setup-cuda-requirement",
                                    "setup-download-metadata-pending",
                                    "setup-eula-heading",
                                    "setup-eula-intro",
                                    "setup-get-started",
                                    "setup-install-folder",
                                    "setup-later",
                                    "setup-managed-download-location",
                                    "setup-openvino-requirement",
                                    "setup-portable-download-location",
                                    "setup-ready-disposable-project",
                                    "setup-ready-heading",
                                    "setup-ready-intro",
                                    "setup-retry-after-fixing",
                                    "setup-run-first-inference",
                                    "setup-runtime-heading",
                                    "setup-runtime-intro",
                                    "setup-runtime-platform-unavailable",
                                    "setup-step-continue",
                                    "setup-step-eula",
                                    "setup-step-onnx",
                                    "setup-step-voices",
                                    "setup-step-welcome",
                                    "setup-title",
                                    "setup-view-runtime-license",
                                    "setup-voice-library",
                                    "setup-voice-terms",
                                    "setup-voices-heading",
                                    "setup-voices-intro",
                                    "setup-welcome-heading"};
    // Messages with arguments. The values are later searched for word for word in the formatted
    // text, so pick values that formatting leaves unchanged, such as a path or a single digit.
    const i18n::UiMessage with_args[] = {
        i18n::UiMessage("setup-active-runtime-ready").with("path", "/r/lib.so"),
        i18n::UiMessage("setup-ready-runtime-item").with("path", "/r/lib.so"),
        i18n::UiMessage("setup-ready-voice-item").with("path", "/m/A"),
        i18n::UiMessage("setup-download-runtime").with("component", "cuda"),
        i18n::UiMessage("setup-download-selected-voices").with("count", 3u),
        i18n::UiMessage("setup-runtime-version-details")
            .with("version", "1.24.1")
            .with("archive", "zip")
            .with("size", "1.0 GB"),
    };
    // try_format takes the locale as an argument and hands back its errors beside the text, so
    // both languages can be checked without changing a setting.
    const foundation::Localizer& catalogue = foundation::localizer();
    for (const std::string_view locale : {foundation::kEnglishLocale, foundation::kVietnameseLocale}) {
        for (const std::string_view id : ids) {
            const auto text = catalogue.try_format(locale, i18n::UiMessage(id));
            // An empty text or one that came with errors fails too. EXPECT lets the loop go on, so
            // one run reports the whole set of bad ids with their locales.
            EXPECT_TRUE(text.text && !text.text->empty() && text.errors.empty()) << locale << " " << id;
        }
        for (const i18n::UiMessage& message : with_args) {
            const auto text = catalogue.try_format(locale, message);
            // ASSERT, because the loop below dereferences text.text; going on without a text would
            // be undefined.
            ASSERT_TRUE(text.text && text.errors.empty()) << locale << " " << message.id;
            for (const auto& [name, value] : message.args) {
                // Catches a translation that drops a placeholder: for
                // setup-runtime-version-details, "1.24.1", "zip" and "1.0 GB" must each turn up in
                // both languages.
                EXPECT_NE(text.text->find(value), std::string::npos) << locale << " " << *text.text;
            }
        }
    }
    // The label function adds the number and two spaces; the caller passes the name already
    // translated.
    EXPECT_EQ(setup::step_header_label(setup::SetupStep::Welcome, "Welcome"), "1  Welcome");
    // The full path of a header: step to message id, id to English text, text to label. Ready is
    // the fifth step, and its header name is "Run", not the name of the enum value.
    EXPECT_EQ(
        setup::step_header_label(setup::SetupStep::Ready,
                                 foundation::tr_id(settings::UiLanguage::English,
                                                   setup::setup_step_message_id(setup::SetupStep::Ready))),
        "5  Run");
    // Pins the exact English wording for a count of 1: the number stands in brackets and the noun
    // stays plural.
    EXPECT_EQ(foundation::tr_message(settings::UiLanguage::English,
                                     i18n::UiMessage("setup-download-selected-voices").with("count", 1u)),
              "Download selected voices (1)");
    EXPECT_FALSE(setup_readme_text(settings::UiLanguage::English).empty());
    // The search is case-sensitive, so the word has to occur in lower case somewhere in the
    // agreement.
    EXPECT_NE(setup_user_agreement_text(settings::UiLanguage::English).find("accept"),
              std::string_view::npos);
    // This compares UTF-8 bytes, so the agreement must compose its accented letters in the same
    // way as this literal.
    EXPECT_NE(setup_user_agreement_text(settings::UiLanguage::Vietnamese).find("chấp nhận"),
              std::string_view::npos);
    // Each read-me names the welcome page's left button by the text it shows.
    for (const auto language : {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        // The label is looked up in the message file and must stand in the read-me between
        // straight double quotes. Whoever rewords setup-later in one language has to change that
        // language's read-me as well.
        const std::string readme = setup_readme_text(language);
        EXPECT_NE(readme.find("\"" + foundation::tr_id(language, "setup-later") + "\""), std::string::npos)
            << readme;
    }
}

} // namespace
} // namespace editor::ui
