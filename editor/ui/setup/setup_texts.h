// The wizard's two documents, plain texts carried in the program in English
// and Vietnamese: the read-me of the welcome page and the user agreement that
// must be accepted before the setup goes on.
#pragma once

#include "editor/settings/app_settings.h"

#include <string>
#include <string_view>

namespace editor::ui {

// The read-me in the UI language, naming the welcome page's left button by
// the text it shows.
std::string setup_readme_text(settings::UiLanguage language);
std::string_view setup_user_agreement_text(settings::UiLanguage language);

} // namespace editor::ui
