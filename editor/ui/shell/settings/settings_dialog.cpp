/*
 * Draws one frame of the settings window and reports what the caller should do next. The selected
 * category is kept in the toolkit context's memory: it is read at the start, may be changed by the
 * list on the left, and then picks the page drawn on the right. Pages and footer edit the live
 * settings directly, while saving and the close button's wish to close are only recorded in the
 * returned requests. The smaller helpers give pages their headings, info pop-ups and provider
 * drop-downs.
 */
#include "editor/ui/shell/settings/settings_dialog.h"

#include "editor/ui/foundation/context_memory.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/foundation/window_escape.h"
#include "editor/ui/shell/settings/keybind_editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

namespace editor::ui {

namespace {

// Whether Escape, pressed in this frame, is the settings window's own: the
// window's close key, unless a key capture of the key-binding page takes it
// first.
bool escape_closes_settings() {
    return ui::foundation::escape_closes_window() && !awaited_key_action();
}

// Indexed by the value of SettingsCategory, so the order must match the enum. A category added
// without a label here would leave an empty entry, not a compile error.
constexpr std::array<std::string_view, kSettingsCategoryCount> kCategoryLabelIds = {
    "settings-category-general",   "settings-category-defaults",  "settings-category-visuals",
    "settings-category-rendering", "settings-category-synthesis", "settings-category-editor",
    "settings-category-keybind",
};

ImGuiID settings_category_id() {
    return ui::foundation::memory_id("velmora_settings_cat");
}

} // namespace

void small_heading(std::string_view text) {
    ui::foundation::rich_label({std::string(text), ui::FontFamily::Proportional, 14.0f});
}

SettingsCategory current_settings_category() {
    auto& numbers = ui::foundation::context_memory().numbers;
    const auto found = numbers.find(settings_category_id());
    // A stored number outside the categories falls back to General as well, which keeps the cast
    // within the enum.
    if (found == numbers.end() || found->second < 0 || found->second >= int(kSettingsCategoryCount)) {
        return SettingsCategory::General;
    }
    return static_cast<SettingsCategory>(found->second);
}

void store_settings_category(SettingsCategory category) {
    ui::foundation::context_memory().numbers[settings_category_id()] = static_cast<int>(category);
}

GraphicsSnapshot graphics_snapshot(const settings::AppSettings& settings) {
    return {settings.renderer, settings.present_mode, settings.max_frame_latency};
}

SettingsDialogRequests show_settings_dialog(settings::AppSettings& settings, bool& open,
                                            const GraphicsSnapshot& before, const SettingsPageData& data) {
    SettingsDialogRequests requests;
    // Copied once, so a page that changes the language, or a reset to defaults, does not mix two
    // languages in the dialog's own texts; they follow in the next frame.
    const settings::UiLanguage language = settings.language;
    const auto tr = [&](std::string_view id) { return ui::foundation::tr_id(language, id); };
    const std::string title =
        ui::foundation::tr(language, ui::foundation::UiKey::SettingsTitle) + "###velmora_settings";
    ImGui::SetNextWindowSize(ImVec2(520, 380), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 300), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui requires End() even when Begin() returns false.
        ImGui::End();
        return requests;
    }
    // Must be asked before the page is drawn. The key-binding page clears its awaited action when
    // it takes Escape, so a later test would find no capture and close the window on the same key
    // press.
    const bool escape_closes = escape_closes_settings();
    SettingsCategory category = current_settings_category();
    // Leaves 42 for the footer but never goes below 80: 300 available gives a body of 258, while
    // 100 gives 80.
    const float body_height = std::max(ImGui::GetContentRegionAvail().y - 42.0f, 80.0f);

    ImGui::BeginChild("settings_categories", ImVec2(110, body_height));
    for (std::size_t i = 0; i < kSettingsCategoryCount; ++i) {
        const auto entry = static_cast<SettingsCategory>(i);
        if (ImGui::Selectable((tr(kCategoryLabelIds[i]) + "##cat").c_str(), entry == category, 0,
                              ImVec2(110, 24))) {
            // Takes effect at once, so the page drawn further down already belongs to the clicked
            // category.
            category = entry;
        }
    }
    ImGui::EndChild();
    ImGui::SameLine();
    const ImVec2 line_top = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(line_top.x, line_top.y),
                                        ImVec2(line_top.x, line_top.y + body_height),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    // A line added to the draw list takes no layout space, so this item reserves its place between
    // the two panes.
    ImGui::Dummy(ImVec2(1, body_height));
    ImGui::SameLine();
    ImGui::BeginChild("settings_right_pane_scroll", ImVec2(0, body_height));
    // Keeps equally labelled widgets on different pages from sharing an id and its state.
    ImGui::PushID(static_cast<int>(category));
    show_settings_page(category, settings, data, requests);
    ImGui::PopID();
    ImGui::EndChild();
    store_settings_category(category);

    ImGui::Separator();
    if (ImGui::Button(tr("settings-reset-defaults").c_str())) {
        // Replaces the whole struct, autosave included, so the choice between the save button and
        // the autosave note just below already follows the defaults.
        settings = settings::AppSettings::defaults();
        requests.save = true;
    }
    ImGui::SameLine();
    if (!settings.autosave) {
        if (ImGui::Button(tr("action-save").c_str())) {
            requests.save = true;
        }
    } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImVec4(5 / 255.0f, 150 / 255.0f, 105 / 255.0f, 1), "%s",
                           tr("settings-autosave-on").c_str());
    }
    const std::string close_label = tr("action-close");
    const float close_width =
        ImGui::CalcTextSize(close_label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    // Right-aligns the button without letting it slide over the items before it. With the content
    // ending at 504 and a width of 48 it starts at 456, but at 470 if the cursor is already there.
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - close_width, ImGui::GetCursorPosX()));
    if (ImGui::Button(close_label.c_str())) {
        // Leaves `open` untouched; closing by this button is up to the caller, through the
        // request.
        requests.save = true;
        requests.close = true;
    }
    if (graphics_snapshot(settings).renderer != before.renderer ||
        settings.present_mode != before.present_mode ||
        settings.max_frame_latency != before.max_frame_latency) {
        ImGui::TextColored(ImVec4(219 / 255.0f, 39 / 255.0f, 119 / 255.0f, 1), "%s",
                           tr("settings-graphics-restart-required").c_str());
    }
    ImGui::End();
    // Escape closes the window as its close button does, without a save.
    if (escape_closes) {
        open = false;
    }
    return requests;
}

void heading_with_info(std::string_view heading, std::string_view salt, std::string_view info) {
    // The salt separates the "i" buttons and "info" pop-ups of several headings on one page.
    // Opening and beginning the pop-up must both happen inside this id scope, or the ids would not
    // match.
    ImGui::PushID(salt.data(), salt.data() + salt.size());
    small_heading(heading);
    ImGui::SameLine();
    if (ImGui::SmallButton("i")) {
        ImGui::OpenPopup("info");
    }
    // A height of 0 lets the pop-up fit its wrapped text.
    ImGui::SetNextWindowSize(ImVec2(280, 0));
    if (ImGui::BeginPopup("info")) {
        ImGui::PushTextWrapPos(0.0f);
        ui::foundation::bounded_label(info);
        ImGui::PopTextWrapPos();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void inference_provider_combo(std::string_view label, studio_protocol::InferenceProvider& provider,
                              std::optional<studio_protocol::ProviderFamily> family,
                              settings::UiLanguage language) {
    const std::string label_text = ui::foundation::bounded_string(label);
    const std::string current = ui::foundation::tr(language, ui::foundation::provider_key(provider));
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo(label_text.c_str(), current.c_str())) {
        for (const studio_protocol::InferenceProvider offered : settings::offered_providers(family)) {
            const std::string name = ui::foundation::tr(language, ui::foundation::provider_key(offered));
            // Ids come from the provider's value, so two entries with the same translated name
            // would still be distinct.
            ImGui::PushID(static_cast<int>(offered));
            if (ImGui::Selectable(name.c_str(), offered == provider) && offered != provider) {
                provider = offered;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

} // namespace editor::ui
