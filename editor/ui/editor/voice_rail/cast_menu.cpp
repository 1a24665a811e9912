/*
 * Draws the popup menu of one voice and applies most choices at once to the score document. A
 * voice that is reference audio gets only a label and the delete button; any other gets the model
 * list, the language submenu, the name field, the duplicate button and the delete button. Model,
 * language and name edits go straight into the voice's cast, while the returned result tells the
 * caller only that a duplicate was made or that deletion was asked for. Deletion itself is left to
 * the caller.
 */
#include "editor/ui/editor/voice_rail/cast_menu.h"

#include "base/white_space.h"
#include "editor/long_names.h"
#include "editor/score/voices.h"
#include "editor/ui/editor/voice_rail/channel_use.h"
#include "editor/ui/editor/voice_rail/model_binding.h"
#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/editor/voice_rail/voice_duplicate.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace editor::ui::voice_rail {

namespace {

// The push and pop are paired here so that the colour reaches this one label and nothing drawn
// after it.
void cast_menu_text(std::string_view text, ImU32 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    foundation::bounded_label(text);
    ImGui::PopStyleColor();
}

// Channels count from 0 but are shown from 1, so channel 0 appears as 1.
void cast_menu_heading(std::uint8_t channel, settings::UiLanguage language) {
    foundation::bounded_label(
        foundation::tr_message(language, i18n::UiMessage("voice-title").with("channel", channel + 1u)));
}

// Only closes the popup and reports the click; the document is not changed.
bool cast_menu_delete_button(settings::UiLanguage language) {
    if (ImGui::Button(foundation::tr_id(language, "voice-delete").c_str())) {
        ImGui::CloseCurrentPopup();
        return true;
    }
    return false;
}

void language_submenu(score::VocalCast& cast, std::span<const plugin_protocol::PluginControlChoice> choices,
                      settings::UiLanguage language) {
    const ImU32 warning = IM_COL32(kWarningText.r, kWarningText.g, kWarningText.b, kWarningText.a);
    // Without choices the submenu ends here, so a stored language id is kept and not reported as
    // missing.
    if (choices.empty()) {
        cast_menu_text(foundation::tr_id(language, "voice-no-language-modules"), warning);
        return;
    }
    const bool known = std::any_of(choices.begin(), choices.end(), [&](const auto& choice) {
        return choice.value == cast.language_plugin_id;
    });
    // A stored id that matches no choice is named in a warning and left as it is until the user
    // picks another below. An empty id gives no warning.
    if (!cast.language_plugin_id.empty() && !known) {
        cast_menu_text(
            foundation::tr_message(
                language, i18n::UiMessage("voice-language-missing").with("plugin", cast.language_plugin_id)),
            warning);
        ImGui::Separator();
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& choice = choices[i];
        // The index keeps entries apart for ImGui even if two labels come out the same, for
        // example after being bounded.
        ImGui::PushID(static_cast<int>(i));
        const std::string label =
            foundation::bounded_string(fmt::format("{} ({})", choice.label, choice.value));
        if (ImGui::Selectable(label.c_str(), cast.language_plugin_id == choice.value)) {
            cast.language_plugin_id = choice.value;
            // The fallbacks are dropped along with the old choice. This also happens when the
            // entry already selected is clicked again.
            cast.language_fallbacks.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

} // namespace

CastMenuResult show_cast_menu(score::ScoreDocument& document, std::uint8_t channel,
                              std::optional<std::uint8_t> free, const models::ModelCatalog& catalog,
                              const std::filesystem::path& models_directory,
                              std::span<const plugin_protocol::PluginControlChoice> language_choices,
                              settings::ModelNameMode name_mode, settings::UiLanguage language) {
    CastMenuResult result;
    const ImU32 slate = toolkit_color(kRailSlate);
    cast_menu_heading(channel, language);
    ImGui::Separator();
    // Checked through the reading accessor, so a reference audio voice returns before the document
    // is opened for changes.
    if (document.cast_for_reading(channel).is_reference_audio()) {
        cast_menu_text(foundation::tr_id(language, "voice-imported-reference-audio"), slate);
        result.delete_requested = cast_menu_delete_button(language);
        return result;
    }

    // The edits below write through this reference into the document and do not show in the
    // result.
    score::VocalCast& cast = document.cast_mut(score::MidiChannel(channel));
    const bool localized = name_mode == settings::ModelNameMode::Localized;
    for (std::size_t i = 0; i < catalog.models.size(); ++i) {
        const models::ModelMetadata& model = catalog.models[i];
        ImGui::PushID(static_cast<int>(i));
        const bool selected = cast.cast_id == score::cast_id_from_model_id(model.id);
        if (ImGui::Selectable(foundation::bounded_string(model_label(model, localized)).c_str(), selected)) {
            apply_model(cast, model, models_directory, localized);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::BeginMenu(foundation::tr_id(language, "voice-language").c_str())) {
        language_submenu(cast, language_choices, language);
        ImGui::EndMenu();
    }
    ImGui::Separator();

    ImFont* small = installed_fonts().font(FontFamily::Proportional, 11.0f);
    // A missing font leaves the current one in use; the same test guards the pop, so pushes and
    // pops stay balanced.
    if (small != nullptr) {
        ImGui::PushFont(small);
    }
    cast_menu_text(foundation::tr_id(language, "voice-display-name"), slate);
    if (small != nullptr) {
        ImGui::PopFont();
    }
    ImGui::SetNextItemWidth(180.0f);
    foundation::bounded_field("##voice_display_name", cast.name, kMaxNameBytes);

    ImGui::BeginDisabled(!free.has_value());
    // The button comes first in the condition so that it is drawn even without a free channel,
    // then greyed out; the test of `free` guards the dereference below.
    if (ImGui::Button(foundation::tr_id(language, "voice-duplicate-channel").c_str()) && free) {
        const score::VocalCast& source = document.cast_for_reading(channel);
        // The name is built from the source cast before the document changes, and `source` is not
        // read after the duplication.
        std::string name = duplicate_name(source, channel, language);
        duplicate_voice(document, channel, *free, std::move(name));
        ImGui::CloseCurrentPopup();
        result.duplicated = true;
    }
    ImGui::EndDisabled();
    ImGui::Separator();
    result.delete_requested = cast_menu_delete_button(language);
    return result;
}

} // namespace editor::ui::voice_rail
