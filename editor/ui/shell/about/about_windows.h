// The about window (the program's name and version, and the way to the
// licences) and the licences window (one collapsible section per package of
// the licence catalogue, with the texts of its licences). Both are drawn by
// the main window's frame while their open flags are set; their close
// buttons clear the flags.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/ui/shell/about/license_catalog.h"

namespace editor::ui {

// The licences window's fixed identity, whatever the title's language.
inline constexpr const char* kLicensesWindowId = "velmora_third_party_licenses_win";
// The identity of its scroll area.
inline constexpr const char* kLicensesScrollId = "velmora_third_party_licenses";

// One frame of the about window. Its button loads the licence catalogue
// (when it is not loaded yet) and sets `show_licenses`.
void show_about_dialog(settings::UiLanguage language, bool& show_about, bool& show_licenses);

// One frame of the licences window over `catalog`.
void show_licenses_dialog(settings::UiLanguage language, bool& show_licenses, const LicenseCatalog& catalog);

} // namespace editor::ui
