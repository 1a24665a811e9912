// The View menu (panel and window switches) and the Help menu (about and
// licences). Both only set or clear the flags they are handed.
#include "editor/ui/application/menu_bodies.h"

#include "editor/ui/application/view/chrome.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

namespace editor::ui {

namespace {

// Each value is an index into the `shortcuts` span of view_menu_body, so the order here must match
// the order in which the caller fills it: AllVoices reads shortcuts[0], Settings reads
// shortcuts[5]. The span needs at least six entries, as its operator[] is not required to check
// the index.
enum ViewShortcut : std::size_t { AllVoices, Warnings, VoiceMixer, DeveloperTools, Casts, Settings };

} // namespace

void view_menu_body(ViewMenuFlags flags, settings::UiLanguage language,
                    std::span<const std::string> shortcuts) {
    const auto tr = [&](std::string_view id) { return foundation::tr_id(language, id); };
    menu_checkbox(tr("action-show-all-voices"), flags.all_voices, shortcuts[AllVoices]);
    menu_checkbox(tr("action-warnings"), flags.warnings, shortcuts[Warnings]);
    menu_checkbox(tr("action-voice-mixer"), flags.voice_mixer, shortcuts[VoiceMixer]);
    // The three switches above ignore the returned bool and do not close the menu; here a true
    // result closes it.
    if (menu_checkbox(tr("action-developer-tools"), flags.developer_tools, shortcuts[DeveloperTools])) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (menu_item(tr("action-casts"), shortcuts[Casts])) {
        flags.casts = true;
        ImGui::CloseCurrentPopup();
    }
    // Plugins has no value in ViewShortcut, so it is a plain button without shortcut text.
    // ImGui::Button does not close the popup it sits in, hence the explicit close.
    if (ImGui::Button(tr("action-plugins").c_str())) {
        flags.plugins = true;
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-settings"), shortcuts[Settings])) {
        flags.settings = true;
        ImGui::CloseCurrentPopup();
    }
}

void help_menu_body(settings::UiLanguage language, bool& about_open, bool& licenses_open) {
    if (ImGui::Button(foundation::tr_id(language, "action-about-velmora").c_str())) {
        about_open = true;
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button(foundation::tr_id(language, "action-third-party-licenses").c_str())) {
        licenses_open = true;
        ImGui::CloseCurrentPopup();
    }
}

} // namespace editor::ui
