// The runtime and voices pages of the setup wizard.
#include "editor/ui/foundation/link.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/setup/setup_page_text.h"
#include "editor/ui/setup/setup_wizard.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace editor::ui {

using setup::LicenseLink;
using setup::RuntimePageView;
using setup::SetupClicks;
using setup::VoiceRow;
using setup::VoiceRowNote;
using setup::VoicesPageView;

namespace {

using foundation::tr_id;
using foundation::tr_message;

// The published licence of the runtime the wizard installs.
constexpr const char* kOnnxRuntimeLicenseUrl = "https://github.com/microsoft/onnxruntime/blob/main/LICENSE";
// Upper limit of the voice list's height; a longer list scrolls inside its child window, so the
// terms and the download button keep their place below it.
constexpr float kVoicesListMaxHeight = 235.0f;

void show_install_folder(settings::UiLanguage language, const std::string& folder) {
    ImGui::TextUnformatted(tr_id(language, "setup-install-folder").c_str());
    ImGui::SameLine();
    ui::mono_label(folder, ui::Rgba8{30, 41, 59});
}

void show_voice_row(settings::UiLanguage language, const VoiceRow& row, std::size_t index,
                    SetupClicks& clicks) {
    // All rows use the label "##pick", so the row index on the id stack is what tells their
    // checkboxes apart.
    ImGui::PushID(static_cast<int>(index));
    ImGui::BeginDisabled(!row.enabled);
    bool ticked = row.ticked;
    if (ImGui::Checkbox("##pick", &ticked)) {
        // Records which row was clicked, not its new value; the local copy of the tick is dropped
        // and the next frame draws row.ticked again.
        clicks.model_toggled = index;
    }
    // Ended before the name, so that only the checkbox is greyed when a row is disabled.
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Lowers the name to the text line of the taller checkbox beside it.
    ImGui::AlignTextToFramePadding();
    ui::strong_label(row.name);
    setup_small_weak_same_line(row.version);
    switch (row.note) {
    case VoiceRowNote::Installed:
        ImGui::SameLine();
        ui::coloured_label(tr_id(language, "models-installed"), kSetupReady);
        break;
    case VoiceRowNote::Size:
        setup_small_weak_same_line(row.size);
        break;
    case VoiceRowNote::Pending:
        setup_small_weak_same_line(tr_id(language, "setup-download-metadata-pending"));
        break;
    }
    ImGui::PopID();
}

// "setup-voice-terms" and one link per licence, wrapping to new lines.
void show_voice_terms(settings::UiLanguage language, const std::vector<LicenseLink>& licenses) {
    ImGui::TextUnformatted(tr_id(language, "setup-voice-terms").c_str());
    const float right = ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < licenses.size(); ++i) {
        const float width = ImGui::CalcTextSize(licenses[i].name.c_str()).x;
        ImGui::SameLine();
        // After SameLine the cursor is where the link would start. With the right edge at 660 and
        // the cursor at 600, a link 60 wide stays on the line and one 80 wide moves to the next. A
        // name wider than the whole line still gets drawn, on a line of its own.
        if (ImGui::GetCursorPosX() + width > right) {
            ImGui::NewLine();
        }
        // Keeps the ids of two links apart even if their licences have the same name.
        ImGui::PushID(static_cast<int>(i));
        ui::foundation::link(licenses[i].name, licenses[i].url);
        ImGui::PopID();
    }
}

} // namespace

// Draws from the top down and stops early in two cases: after the platform line when no runtime is
// available, and before the download button when the chosen one is not published. On those paths
// download_runtime keeps the value it came in with.
void show_runtime_step(settings::UiLanguage language, const RuntimePageView& page, SetupClicks& clicks) {
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    setup_heading(tr_id(language, "setup-runtime-heading"));
    setup_label(tr_id(language, "setup-runtime-intro"));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    show_install_folder(language, page.folder);
    if (page.active_library) {
        setup_coloured_label(
            tr_message(language,
                       i18n::UiMessage("setup-active-runtime-ready").with("path", *page.active_library)),
            kSetupReady);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    // The active library is shown before this test, so a runtime already in use is still reported
    // on a platform with no download.
    if (page.unavailable) {
        setup_coloured_label(tr_id(language, "setup-runtime-platform-unavailable"), kSetupUnavailable);
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr_id(language, "setup-component").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("###setup_runtime_combo", ui::foundation::bounded_string(page.face).c_str())) {
        for (std::size_t i = 0; i < page.choices.size(); ++i) {
            // Two choices may read the same, so the index makes each entry's id its own.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(ui::foundation::bounded_string(page.choices[i]).c_str(),
                                  i == page.chosen)) {
                // Set on any click in the list, also on the entry that is already chosen; the
                // index refers to page.choices.
                clicks.runtime_choice = i;
            }
            if (i == page.chosen) {
                // Makes the list open with the chosen entry focused and in sight.
                ImGui::SetItemDefaultFocus();
            }
            ImGui::PopID();
        }
        // Unlike EndChild, EndCombo may be called only when its Begin returned true.
        ImGui::EndCombo();
    }
    setup_label(tr_message(language, page.details));
    if (!page.published) {
        setup_small_weak_same_line(tr_id(language, "setup-download-metadata-pending"));
    }
    if (page.requirement) {
        setup_coloured_label(tr_id(language, *page.requirement), ui::kWarningText);
    }
    setup_label(tr_id(language, "setup-archive-verification"));
    ui::foundation::link(tr_id(language, "setup-view-runtime-license"), kOnnxRuntimeLicenseUrl);
    if (!page.published) {
        return; // no download that could not be installed
    }
    ImGui::BeginDisabled(!page.download_enabled);
    // Written in each frame that gets this far, and false while the button is disabled.
    clicks.download_runtime =
        ImGui::Button(ui::foundation::bounded_string(tr_message(language, page.download)).c_str());
    ImGui::EndDisabled();
}

void show_voices_step(settings::UiLanguage language, const VoicesPageView& page, bool terms_accepted,
                      SetupClicks& clicks) {
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    setup_heading(tr_id(language, "setup-voices-heading"));
    setup_label(tr_id(language, "setup-voices-intro"));
    show_install_folder(language, page.folder);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // One framed line with its spacing per voice, plus one spacing. At 23 per line and a spacing
    // of 4, two voices take 50 and ten take 234; eleven would take 257 and are held to 235. An
    // empty list still asks for one spacing, since ImGui reads a height of 0 as all the room that
    // is left.
    const float rows_height = static_cast<float>(page.rows.size()) * ImGui::GetFrameHeightWithSpacing() +
                              ImGui::GetStyle().ItemSpacing.y;
    if (ImGui::BeginChild("velmora_setup_voices",
                          ImVec2(0.0f, std::min(kVoicesListMaxHeight, rows_height)))) {
        for (std::size_t i = 0; i < page.rows.size(); ++i) {
            show_voice_row(language, page.rows[i], i, clicks);
        }
    }
    // Called even when BeginChild returned false, as ImGui requires.
    ImGui::EndChild();
    // The terms and their checkbox appear only when the view asks for them. As on the agreement
    // page, acceptance is recorded only in the frame where the tick changes.
    if (page.show_terms) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        show_voice_terms(language, page.licenses);
        bool ticked = terms_accepted;
        if (ImGui::Checkbox(tr_id(language, "setup-accept-voice-terms").c_str(), &ticked)) {
            clicks.voice_terms_accepted = ticked;
        }
    }
    // Whether a download may start is decided in the view; this page only greys the button, which
    // then returns false.
    ImGui::BeginDisabled(!page.download_enabled);
    clicks.download_voices =
        ImGui::Button(ui::foundation::bounded_string(tr_message(language, page.download)).c_str());
    ImGui::EndDisabled();
}

} // namespace editor::ui
