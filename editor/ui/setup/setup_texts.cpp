/*
 * Chooses between the English and Vietnamese documents built into the program. The agreement is
 * returned as a view of the built-in array, while the read-me is formatted into a new string at
 * each call.
 */
#include "editor/ui/setup/setup_texts.h"

#include "editor/ui/foundation/translate.h"

#include "setup_readme_text.inc"
#include "setup_readme_vi_text.inc"
#include "setup_user_agreement_text.inc"
#include "setup_user_agreement_vi_text.inc"

#include <fmt/format.h>

namespace editor::ui {

namespace {

// Every language other than English gets the Vietnamese documents, including one added to the enum
// later.
bool vietnamese(settings::UiLanguage language) {
    return language != settings::UiLanguage::English;
}

} // namespace

std::string setup_readme_text(settings::UiLanguage language) {
    const std::string_view text = vietnamese(language)
                                      ? std::string_view(kSetupReadmeTextVi, sizeof kSetupReadmeTextVi)
                                      : std::string_view(kSetupReadmeText, sizeof kSetupReadmeText);
    // The text is parsed as a format string at run time: a literal brace in either read-me has to
    // be doubled, and an unknown or malformed field throws here.
    return fmt::format(fmt::runtime(text), fmt::arg("later", ui::foundation::tr_id(language, "setup-later")));
}

std::string_view setup_user_agreement_text(settings::UiLanguage language) {
    return vietnamese(language)
               ? std::string_view(kSetupUserAgreementTextVi, sizeof kSetupUserAgreementTextVi)
               : std::string_view(kSetupUserAgreementText, sizeof kSetupUserAgreementText);
}

} // namespace editor::ui
