/*
 * Draws the window over the voice catalogue and turns one frame's clicks into at most one action
 * for the caller. show_model_dialog inspects the chosen model's folder on disk, gathers what is to
 * be shown into a ModelDialogView, and lets the two column functions draw it and note the clicks
 * in a ModelDialogClicks. Only after the window is ended does reduce_model_dialog write to the
 * caller's state, so the widgets of a frame all see the same values and an edit takes effect after
 * them. chosen_model keeps a stored index that is too large on the last entry, for the folder and
 * the view alike.
 */
#include "editor/ui/install_dialogs/model_dialog.h"

#include "base/white_space.h"
#include "editor/ui/foundation/link.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/spinner.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/foundation/window_escape.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace editor::ui {

namespace {

using editor::ui::foundation::tr_id;

// Text sizes of the window, in points.
constexpr float kModelHeadingSize = 16.0f;
constexpr float kModelSmallSize = 12.0f;
// The column sizes.
constexpr float kModelListWidth = 190.0f;
// The least height of the table's row, from which the list also works out its own.
constexpr float kModelColumnHeight = 390.0f;
// The list's floor: a heading that uses 20 leaves 390 - 20 = 370, but one that uses 60 would leave
// 330, so the list stays at 350.
constexpr float kModelListMinHeight = 350.0f;
// "models-installed" in the parts grid.
constexpr Rgba8 kModelPartInstalled{52, 211, 153};

// Null only for an empty catalogue, which is tested first because size() - 1 would wrap round
// there. Otherwise the pointer is into `catalog.models` itself, which model_dialog_view needs to
// get the row back from it; with four models an index of 9 gives the entry at 3.
const models::ModelMetadata* chosen_model(const models::ModelCatalog& catalog, std::size_t index) {
    if (catalog.models.empty()) {
        return nullptr;
    }
    return &catalog.models[std::min(index, catalog.models.size() - 1)];
}

} // namespace

// The licence box starts unticked, so the install button stays disabled until the user ticks it.
ModelDialogState initial_model_dialog_state(const models::ModelCatalog& catalog) {
    return {.index = models::default_model_index(catalog), .terms_accepted = false, .use_for_voice = true};
}

// With the text " /data/voices " and the id "nova" the result is /data/voices/nova. The view and
// show_model_dialog both come here, so the folder inspected on disk is the one a UseInstalled
// action names.
std::optional<std::filesystem::path> model_dialog_folder(std::string_view models_directory,
                                                         const models::ModelMetadata& model) {
    const std::string_view directory = base::trim_white_space(models_directory);
    if (directory.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(directory) / model.id;
}

// `installed` must be the inspection of the folder that `state` and `inputs` lead to: the view
// pairs it with the chosen model and does not check.
ModelDialogView model_dialog_view(settings::UiLanguage language, const models::ModelCatalog& catalog,
                                  const ModelDialogState& state, const ModelDialogInputs& inputs,
                                  const models::InstalledModel& installed) {
    ModelDialogView view;
    view.names.reserve(catalog.models.size());
    for (const models::ModelMetadata& model : catalog.models) {
        view.names.emplace_back(models::model_display_name(model, inputs.name_mode));
    }
    view.folder = std::string(inputs.models_directory);
    view.directory = std::string(base::trim_white_space(inputs.models_directory));
    // Channels count from 0 and the label from 1: channel 0 reads V1 and channel 15 reads V16.
    view.use_for = fmt::format("{} V{}", tr_id(language, "models-use-for"), inputs.channel + 1);
    view.spinner = inputs.busy;
    const models::ModelMetadata* model = chosen_model(catalog, state.index);
    // What does not depend on a model is filled in above. For an empty catalogue the rest keeps
    // its defaults, so no row is selected and both buttons are disabled.
    if (model == nullptr) {
        return view;
    }
    view.has_model = true;
    // The row really shown, taken from the element's place in the vector: a state.index of 9 among
    // four models gives 3. The reducer compares clicks with this row, not with the stored index.
    view.chosen = static_cast<std::size_t>(model - catalog.models.data());
    view.model_id = model->id;
    view.name = std::string(models::model_display_name(*model, inputs.name_mode));
    view.version = fmt::format("v{}", model->version);
    view.inspected = model_dialog_folder(inputs.models_directory, *model);
    // `installed` counts only when there is a folder; a blank directory shows no version, no
    // problem and no installed part.
    if (view.inspected && installed.version) {
        view.installed = fmt::format("{}: {}", tr_id(language, "models-installed"), *installed.version);
    }
    if (view.inspected && installed.info_problem) {
        view.info_problem = fmt::format("{}: {}", models::kModelInfoName, *installed.info_problem);
    }
    for (std::size_t k = 0; k < models::kModelParts.size(); ++k) {
        view.parts[k] = view.inspected && installed.parts.contains(models::kModelParts[k]);
    }
    // An id without a licence entry in the catalogue is passed over, so a model can show fewer
    // links than it names licences.
    for (const std::string& id : model->licenses) {
        const auto licence = std::find_if(catalog.licenses.begin(), catalog.licenses.end(),
                                          [&](const models::ModelLicense& entry) { return entry.id == id; });
        if (licence != catalog.licenses.end()) {
            view.links.push_back({licence->name, licence->url});
        }
    }
    view.install_enabled = !inputs.busy && state.terms_accepted && view.inspected.has_value();
    // Asked about the catalogue's version, not the one found in the folder. The licence box plays
    // no part here; it holds back only the install.
    view.use_installed_enabled = !inputs.busy && view.inspected && installed.is_complete(model->version);
    return view;
}

ModelDialogFrame reduce_model_dialog(const ModelDialogView& drawn, const ModelDialogInputs& inputs,
                                     const ModelDialogClicks& clicks, ModelDialogState& state) {
    // The buttons were drawn for the entry shown at the frame's start; they
    // do not act for another one chosen in the same frame.
    bool entry_changed = false;
    // Compared with the row shown, not the stored index: if an index of 9 was shown as row 3, a
    // click on row 3 is no change and keeps the licence box, while the stored index still becomes
    // 3.
    if (clicks.entry && *clicks.entry < drawn.names.size()) {
        entry_changed = *clicks.entry != drawn.chosen;
        if (entry_changed) {
            state.terms_accepted = false; // the terms of another model
        }
        state.index = *clicks.entry;
    }
    // Comes after the reset above, so a box ticked or cleared in this same frame has the last
    // word.
    if (clicks.terms_accepted) {
        state.terms_accepted = *clicks.terms_accepted;
    }
    if (clicks.use_for_voice) {
        state.use_for_voice = *clicks.use_for_voice;
    }
    ModelDialogFrame frame;
    frame.close = clicks.later;
    // The drawn flag and the current box must both allow it: a box ticked in this frame leaves
    // install_enabled false until the next one, and a box cleared in this frame stops the install
    // at once. If both buttons are reported the install wins, since a frame carries one action.
    if (clicks.install && drawn.install_enabled && state.terms_accepted && !entry_changed) {
        frame.action = model_dialog_action::Install{{.model_id = drawn.model_id,
                                                     .models_directory = drawn.directory,
                                                     .assign_to_cast = state.use_for_voice,
                                                     .channel = inputs.channel}};
    } else if (clicks.use_installed && drawn.use_installed_enabled && !entry_changed) {
        // `inspected` can be read without a test, because use_installed_enabled is true only when
        // the view has a folder.
        frame.action = model_dialog_action::UseInstalled{.model_id = drawn.model_id,
                                                         .name = drawn.name,
                                                         .path = *drawn.inspected,
                                                         .channel = inputs.channel};
    }
    return frame;
}

namespace {

// GetColorU32 multiplies in the style's current alpha, so between BeginDisabled and EndDisabled
// the colour would come out fainter; the calls in this file are made outside such blocks.
Rgba8 style_colour(ImGuiCol slot) {
    const ImU32 packed = ImGui::GetColorU32(slot);
    return {static_cast<std::uint8_t>(packed >> IM_COL32_R_SHIFT),
            static_cast<std::uint8_t>(packed >> IM_COL32_G_SHIFT),
            static_cast<std::uint8_t>(packed >> IM_COL32_B_SHIFT),
            static_cast<std::uint8_t>(packed >> IM_COL32_A_SHIFT)};
}

void small_weak_label(std::string_view text) {
    strong_label(text, style_colour(ImGuiCol_TextDisabled), kModelSmallSize);
}

// The left column: the heading and the scrolling list of entries.
void draw_model_list(settings::UiLanguage language, const ModelDialogView& view, ModelDialogClicks& clicks) {
    // The cursor's move over the heading gives its height with the spacing below it, at any font
    // scale.
    const float top = ImGui::GetCursorScreenPos().y;
    strong_label(tr_id(language, "models-catalog"), kModelSmallSize);
    const float used = ImGui::GetCursorScreenPos().y - top;
    // As high as the column leaves it, whatever the list holds.
    ImGui::BeginChild("velmora_cast_catalog",
                      ImVec2(0, std::max(kModelListMinHeight, kModelColumnHeight - used)));
    for (std::size_t k = 0; k < view.names.size(); ++k) {
        // The row number goes into the id, so two models with the same display name remain
        // separate rows.
        ImGui::PushID(static_cast<int>(k));
        if (ImGui::Selectable(foundation::bounded_string(view.names[k]).c_str(),
                              view.has_model && k == view.chosen)) {
            clicks.entry = k;
        }
        ImGui::PopID();
    }
    // Due whatever BeginChild returned, whereas EndTable may follow only a BeginTable that
    // returned true.
    ImGui::EndChild();
}

// The right column: the chosen entry, its parts, its licences, the boxes
// and the buttons.
void draw_model_details(settings::UiLanguage language, const ModelDialogView& view,
                        const ModelDialogState& state, ModelDialogClicks& clicks) {
    const Rgba8 weak = style_colour(ImGuiCol_TextDisabled);
    // An empty catalogue loses only this heading; the folder, the parts, the boxes and the
    // disabled buttons are still drawn.
    if (view.has_model) {
        strong_label(view.name, kModelHeadingSize);
        ImGui::SameLine();
        weak_label(view.version);
        mono_label(view.model_id, weak);
    }
    ImGui::Dummy(ImVec2(0, 6));
    strong_label(tr_id(language, "models-folder"));
    ImGui::SameLine();
    mono_label(view.folder, style_colour(ImGuiCol_Text));
    if (view.installed) {
        small_weak_label(*view.installed);
    }
    if (view.info_problem) {
        small_weak_label(*view.info_problem);
    }
    ImGui::Dummy(ImVec2(0, 8));
    small_weak_label(tr_id(language, "models-full-bake-needs-all"));
    // Paired by index with models::kModelParts, as view.parts is, so a part added or moved there
    // has to be added or moved here as well.
    static constexpr const char* kPartLabels[] = {"settings-timing", "settings-pitch", "settings-mel",
                                                  "settings-wave"};
    if (ImGui::BeginTable("velmora_model_parts", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (std::size_t k = 0; k < models::kModelParts.size(); ++k) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(tr_id(language, kPartLabels[k]).c_str());
            ImGui::TableNextColumn();
            mono_label(models::model_part_file_name(models::kModelParts[k]), style_colour(ImGuiCol_Text));
            ImGui::TableNextColumn();
            if (view.parts[k]) {
                strong_label(tr_id(language, "models-installed"), kModelPartInstalled, kModelSmallSize);
            } else {
                small_weak_label("-");
            }
        }
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 8));
    strong_label(tr_id(language, "models-terms"));
    for (std::size_t k = 0; k < view.links.size(); ++k) {
        ImGui::PushID(static_cast<int>(k));
        (void)foundation::link(view.links[k].name, view.links[k].url);
        ImGui::PopID();
    }
    // The boxes edit copies, because `state` is left to the reducer. Checkbox returns true only in
    // the frame of a click, so an untouched box leaves its optional empty.
    bool terms = state.terms_accepted;
    const std::string accept = tr_id(language, "models-accept-terms") + "##models_accept_terms";
    if (ImGui::Checkbox(accept.c_str(), &terms)) {
        clicks.terms_accepted = terms;
    }
    bool use_for = state.use_for_voice;
    const std::string use_for_label = foundation::bounded_string(view.use_for, "##models_use_for");
    if (ImGui::Checkbox(use_for_label.c_str(), &use_for)) {
        clicks.use_for_voice = use_for;
    }
    ImGui::Dummy(ImVec2(0, 8));
    // A disabled button reports no press, and the reducer tests the same flag again, so the rule
    // holds without the drawing too.
    ImGui::BeginDisabled(!view.install_enabled);
    clicks.install = ImGui::Button((tr_id(language, "models-install") + "##models_install").c_str());
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!view.use_installed_enabled);
    clicks.use_installed =
        ImGui::Button((tr_id(language, "models-use-installed") + "##models_use_installed").c_str());
    ImGui::EndDisabled();
    if (view.spinner) {
        ImGui::SameLine();
        foundation::spinner();
    }
    ImGui::SameLine();
    // Outside both disabled blocks, so the window can be left while a task runs.
    clicks.later = ImGui::Button((tr_id(language, "action-later") + "##models_later").c_str());
}

} // namespace

ModelDialogFrame show_model_dialog(bool& open, settings::UiLanguage language,
                                   const models::ModelCatalog& catalog, ModelDialogState& state,
                                   const ModelDialogInputs& inputs) {
    // Worked out from the same state and inputs as the view below, so that `installed` and the
    // view speak of the same model. Without a model or with a blank directory the disk is not
    // looked at.
    const models::ModelMetadata* model = chosen_model(catalog, state.index);
    std::optional<std::filesystem::path> folder;
    if (model != nullptr) {
        folder = model_dialog_folder(inputs.models_directory, *model);
    }
    // Looked at anew every frame: an install or a deletion shows at once.
    const models::InstalledModel installed =
        folder ? models::inspect_model_path(*folder) : models::InstalledModel{};
    const ModelDialogView view = model_dialog_view(language, catalog, state, inputs, installed);
    // Stays empty when Begin returns false, and the reducer then changes nothing.
    ModelDialogClicks clicks;
    ImGui::SetNextWindowSize(ImVec2(760, 520), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(680, 420), ImVec2(1100, 650));
    const std::string title =
        foundation::bounded_string(tr_id(language, "models-casts"), fmt::format("###{}", kModelDialogId));
    bool escape = false;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        escape = foundation::escape_closes_window();
        if (ImGui::BeginTable("velmora_models_columns", 2, ImGuiTableFlags_BordersInnerV)) {
            ImGui::TableSetupColumn("catalog", ImGuiTableColumnFlags_WidthFixed, kModelListWidth);
            ImGui::TableSetupColumn("details", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableNextRow(ImGuiTableRowFlags_None, kModelColumnHeight);
            ImGui::TableNextColumn();
            draw_model_list(language, view, clicks);
            ImGui::TableNextColumn();
            draw_model_details(language, view, state, clicks);
            ImGui::EndTable();
        }
    }
    ImGui::End();
    // Escape acts through `open`, as the close button does; frame.close reports only the later
    // button. The clicks of this frame are still reduced below.
    if (escape) {
        open = false;
    }
    return reduce_model_dialog(view, inputs, clicks, state);
}

} // namespace editor::ui
