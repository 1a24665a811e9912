// The process-wide catalogue and the lookups that turn message ids into text
// in the user's interface language, falling back to English, then to the id.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/foundation/localizer.h"
#include "editor/ui/foundation/ui_key.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace editor::ui::foundation {

// "en-US" for English, "vi-VN" for every other language.
std::string_view locale_of(settings::UiLanguage language);

// The message folder: "metadata/i18n" beside the executable when that is a
// folder, else the source tree's (fixed when the program is built).
std::filesystem::path message_folder(const std::filesystem::path& exe_dir);
std::filesystem::path source_message_folder();

// Installs `catalogue` as the process-wide one, unless one is installed
// already (then `catalogue` is dropped). True when it was installed.
bool install_localizer(Localizer catalogue);

// The process-wide catalogue; the first use without an installed one loads
// it from the source tree's message folder (concurrent first users wait for
// that one load).
const Localizer& localizer();

// The text of `message` in `language` from `catalogue`, else in English,
// else the message id.
std::string translate(const Localizer& catalogue, settings::UiLanguage language,
                      const i18n::UiMessage& message);

// The same from the process-wide catalogue.
std::string tr(settings::UiLanguage language, UiKey key);
std::string tr_id(settings::UiLanguage language, std::string_view id);
std::string tr_message(settings::UiLanguage language, const i18n::UiMessage& message);

} // namespace editor::ui::foundation
