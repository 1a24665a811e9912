/*
 * Hands out the two built-in documents as views of constant arrays, without copying them.
 */
#include "editor/setup/setup_texts.h"

#include "setup_readme_text.inc"
#include "setup_user_agreement_text.inc"

namespace editor::setup {

std::string_view setup_readme_text() {
    // sizeof takes the whole array's length.
    return {kSetupReadmeText, sizeof kSetupReadmeText};
}

std::string_view setup_user_agreement_text() {
    return {kSetupUserAgreementText, sizeof kSetupUserAgreementText};
}

} // namespace editor::setup
