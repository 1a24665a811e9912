/*
 * Runs the import dialog, from its first values to the request that the caller receives. The state
 * is built once from the settings and the score; after that each frame draws the form and the
 * combo boxes and check boxes edit the state in place. Pressing Import translates the state into
 * import options and hands them back with the path and the file's bytes; the import itself is left
 * to the caller. For the cast and the language an empty string means that nothing was chosen, and
 * it becomes an unset option.
 */
#include "editor/ui/application/view/import_dialog.h"

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/score/voices.h"
#include "editor/ui/editor/voice_rail/portrait_asset.h"
#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>

#include <fmt/format.h>

namespace editor::ui {

namespace {

constexpr float kImportPortraitSize = 28.0f;
constexpr float kImportNoteFontSize = 11.0f;

// The source channel combo box: all channels, then each pitched channel.
void import_source_combo(ImportDialogState& state, settings::UiLanguage language) {
    const std::string all = foundation::tr_id(language, "import-all-channels");
    // An unset source channel is the state's way of saying all channels, so the closed box falls
    // back to that text.
    const std::string closed = state.source_channel ? channel_entry(*state.source_channel) : all;
    if (!ImGui::BeginCombo("##import-source-channel", foundation::bounded_string(closed).c_str())) {
        return;
    }
    if (ImGui::Selectable(all.c_str(), !state.source_channel.has_value())) {
        state.source_channel.reset();
    }
    for (std::size_t i = 0; i < state.pitched_channels.size(); ++i) {
        const score::MidiChannel channel = state.pitched_channels[i];
        // The position in the list serves as ID, so entries with equal text would still be
        // separate widgets.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(foundation::bounded_string(channel_entry(channel)).c_str(),
                              state.source_channel == channel)) {
            state.source_channel = channel;
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void import_target_combo(ImportDialogState& state) {
    if (!ImGui::BeginCombo("##import-destination-channel",
                           foundation::bounded_string(channel_entry(state.target_channel)).c_str())) {
        return;
    }
    // Offers the whole channel range, unlike the source list, because the target is a voice of the
    // score and need not occur in the file. The labels differ by number, so they serve as IDs
    // without a pushed one.
    for (std::uint8_t c = 0; c < score::kChannelCount; ++c) {
        const score::MidiChannel channel(c);
        if (ImGui::Selectable(foundation::bounded_string(channel_entry(channel)).c_str(),
                              state.target_channel == channel)) {
            state.target_channel = channel;
        }
    }
    ImGui::EndCombo();
}

// One catalogue row of the cast drop-down: the portrait, then the model's
// name over its name and version.
void import_cast_row(ImportDialogState& state, const models::ModelMetadata& model,
                     const ImportDialogView& view) {
    // The state stores cast ids, not model ids, so the row converts once and uses the result for
    // the portrait, the comparison and the assignment.
    const std::string model_cast_id = score::cast_id_from_model_id(model.id);
    const voice_rail::PortraitAsset asset = voice_rail::portrait_asset(view.catalog, model_cast_id, "");
    const Rgba8 fill = import_portrait_fill(asset.accent);
    bool chosen = voice_rail::portrait_image(view.portraits, asset, kImportPortraitSize, false, fill).clicked;
    ImGui::SameLine();
    ImGui::BeginGroup();
    const std::string name = foundation::bounded_string(models::model_display_name(model, view.name_mode));
    // A click on either the portrait or the name chooses the row. The |= does not short-circuit,
    // so the name is still drawn in the frame in which the portrait was clicked.
    chosen |= ImGui::Selectable(name.c_str(), state.cast_id == model_cast_id);
    ImFont* small = installed_fonts().font(FontFamily::Proportional, kImportNoteFontSize);
    // Without the small font the line is drawn in the current one. The pop below has the same
    // test, which keeps the font stack balanced.
    if (small != nullptr) {
        ImGui::PushFont(small);
    }
    ImGui::TextDisabled(
        "%s", foundation::bounded_string(fmt::format("{} - v{}", model.name, model.version)).c_str());
    if (small != nullptr) {
        ImGui::PopFont();
    }
    // This asks about the last item drawn, so the model id appears only over the small name and
    // version line, not over the portrait or the display name.
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", foundation::bounded_string(model.id).c_str());
    }
    ImGui::EndGroup();
    if (chosen) {
        state.cast_id = model_cast_id;
        // A Selectable closes its popup by itself; this call makes a click on the portrait close
        // it too.
        ImGui::CloseCurrentPopup();
    }
}

void import_cast_combo(ImportDialogState& state, const ImportDialogView& view) {
    const std::string closed = import_cast_text(view.catalog, state.cast_id, view.name_mode);
    if (!ImGui::BeginCombo("##import-cast", foundation::bounded_string(closed).c_str(),
                           ImGuiComboFlags_HeightLarge)) {
        return;
    }
    if (ImGui::Selectable(foundation::tr_id(view.language, "import-unassigned").c_str(),
                          state.cast_id.empty())) {
        state.cast_id.clear();
    }
    for (std::size_t i = 0; i < view.catalog.models.size(); ++i) {
        // Rows may show the same display name, for example two versions of one model; the index
        // keeps their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        import_cast_row(state, view.catalog.models[i], view);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void import_language_combo(ImportDialogState& state, const ImportDialogView& view) {
    const std::string closed = import_language_text(view.language_choices, state.language_plugin_id);
    if (!ImGui::BeginCombo("##import-language-phonemizer", foundation::bounded_string(closed).c_str())) {
        return;
    }
    if (ImGui::Selectable("Automatic", state.language_plugin_id.empty())) {
        state.language_plugin_id.clear();
    }
    for (std::size_t i = 0; i < view.language_choices.size(); ++i) {
        const plugin_protocol::PluginControlChoice& choice = view.language_choices[i];
        ImGui::PushID(static_cast<int>(i));
        // Label and value are shown together, so choices with equal labels can still be told
        // apart: "English" with the value "en" reads "English (en)".
        const std::string label =
            foundation::bounded_string(fmt::format("{} ({})", choice.label, choice.value));
        if (ImGui::Selectable(label.c_str(), state.language_plugin_id == choice.value)) {
            state.language_plugin_id = choice.value;
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void import_row_label(std::string_view text) {
    // Moves the text down by the frame padding, so that it lines up with the framed combo box that
    // follows on the same line.
    ImGui::AlignTextToFramePadding();
    foundation::bounded_label(text);
    ImGui::SameLine();
}

} // namespace

// The model at the default path in the settings comes first. A blank path, or one that yields no
// model id, falls through to the cast of the score's active channel. The catalogue is not
// consulted, so the id may match no model in it; the dialog then shows it as custom.
std::string default_import_cast_id(const settings::AppSettings& settings,
                                   const score::ScoreDocument& document) {
    if (!base::is_blank(settings.default_model_path)) {
        if (std::optional<std::string> model = score::model_id_from_path(settings.default_model_path)) {
            return score::cast_id_from_model_id(*model);
        }
    }
    return document.cast_for_reading(document.active_channel.value).cast_id;
}

ImportDialogState
new_import_dialog_state(std::filesystem::path path, std::vector<score::MidiChannel> pitched_channels,
                        im_export::FormatHint hint, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                        const settings::AppSettings& settings, const score::ScoreDocument& document) {
    ImportDialogState state;
    state.path = std::move(path);
    state.pitched_channels = std::move(pitched_channels);
    state.language_plugin_id = settings.default_language_plugin_id;
    state.cast_id = default_import_cast_id(settings, document);
    // Read before the next line but one moves the hint into the state; after that move the
    // parameter must not be relied on.
    const bool music_xml = hint.kind == im_export::FormatHint::Kind::MusicXml;
    state.format_hint = std::move(hint);
    state.source_bytes = std::move(bytes);
    // Starts on the first pitched channel. When there is none, the source stays unset, which means
    // all channels.
    if (!state.pitched_channels.empty()) {
        state.source_channel = state.pitched_channels.front();
    }
    state.auto_slur_melisma = true;
    // Both switches start on for MusicXML and off for other formats. Their boxes are drawn for
    // MusicXML alone, so elsewhere they stay off and reach the options as false.
    state.filter_unvoiced_notes = music_xml;
    state.unroll_lyrics = music_xml;
    // Imports go to the voice being edited unless the user picks another.
    state.target_channel = document.active_channel;
    return state;
}

std::string channel_entry(score::MidiChannel channel) {
    // Channels count from 0 in the data and from 1 on the screen: value 0 reads "Ch 1" and value 9
    // reads "Ch 10".
    return fmt::format("Ch {}", static_cast<unsigned>(channel.value) + 1);
}

// Finds the model by converting each model id to a cast id and comparing; the first match wins.
// Null means an empty id or no match. The pointer leads into the catalogue, so it must not be kept
// past a change to the model list.
const models::ModelMetadata* import_cast_model(const models::ModelCatalog& catalog,
                                               std::string_view cast_id) {
    if (cast_id.empty()) {
        return nullptr;
    }
    for (const models::ModelMetadata& model : catalog.models) {
        if (score::cast_id_from_model_id(model.id) == cast_id) {
            return &model;
        }
    }
    return nullptr;
}

std::string import_cast_text(const models::ModelCatalog& catalog, std::string_view cast_id,
                             settings::ModelNameMode mode) {
    if (const models::ModelMetadata* model = import_cast_model(catalog, cast_id)) {
        return std::string(models::model_display_name(*model, mode));
    }
    // An id without a model in the catalogue stays visible: "abc" reads "abc (custom)". A blank
    // one counts as unassigned.
    if (!base::is_blank(cast_id)) {
        return fmt::format("{} (custom)", cast_id);
    }
    return "(unassigned)";
}

std::string import_language_text(std::span<const plugin_protocol::PluginControlChoice> choices,
                                 std::string_view plugin_id) {
    if (plugin_id.empty()) {
        return "Automatic";
    }
    for (const plugin_protocol::PluginControlChoice& choice : choices) {
        if (choice.value == plugin_id) {
            return fmt::format("{} ({})", choice.label, choice.value);
        }
    }
    // A plugin id that is not among the choices is shown as it stands, so a default from the
    // settings that is not on offer is not mistaken for Automatic.
    return std::string(plugin_id);
}

Rgba8 import_portrait_fill(Rgba8 accent) {
    return voice_rail::scaled(accent, 0.8f);
}

// Translates the dialog's state into the importer's options. Empty strings leave their options
// unset instead of passing on an empty id.
im_export::ImportOptions import_options(const ImportDialogState& state, const models::ModelCatalog& catalog,
                                        settings::ModelNameMode mode) {
    im_export::ImportOptions options;
    if (!state.language_plugin_id.empty()) {
        options.language_plugin_id = state.language_plugin_id;
    }
    if (!state.cast_id.empty()) {
        options.cast_id = state.cast_id;
    }
    // Only a model in the catalogue supplies a name; a custom cast id travels without one.
    if (const models::ModelMetadata* model = import_cast_model(catalog, state.cast_id)) {
        options.cast_name = std::string(models::model_display_name(*model, mode));
    }
    options.hint = state.format_hint;
    options.source_channel = state.source_channel;
    // The target voice applies only when a single source channel is chosen. With all channels
    // selected, the target shown in the dialog is left out of the options.
    if (state.source_channel) {
        options.destination_channel = state.target_channel;
    }
    options.auto_slur = state.auto_slur_melisma;
    options.filter_unvoiced = state.filter_unvoiced_notes;
    options.unroll_lyrics = state.unroll_lyrics;
    return options;
}

ImportDialogOutcome show_import_dialog(ImportDialogState& state, const ImportDialogView& view) {
    const settings::UiLanguage language = view.language;
    ImportDialogOutcome outcome;
    const std::string title = foundation::tr_id(language, "import-title");
    ImGui::Begin(title.c_str(), nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    // A file name need not be valid UTF-8, which ImGui expects, so the path is converted for
    // display only; the request keeps the original.
    foundation::bounded_label(base::utf8_lossy(state.path.native()));
    ImGui::Separator();

    ImGui::TextUnformatted(foundation::tr_id(language, "import-source-channel").c_str());
    import_source_combo(state, language);
    import_row_label(foundation::tr_id(language, "import-map-to-voice"));
    import_target_combo(state);
    import_row_label(foundation::tr_id(language, "import-cast"));
    import_cast_combo(state, view);
    import_row_label("Language phonemizer");
    import_language_combo(state, view);
    ImGui::Separator();

    ImGui::Checkbox(foundation::tr_id(language, "import-auto-slur-melisma").c_str(),
                    &state.auto_slur_melisma);
    // The format hint is fixed when the state is built, so these two boxes do not come and go
    // while the dialog is open.
    if (state.format_hint.kind == im_export::FormatHint::Kind::MusicXml) {
        ImGui::Checkbox(foundation::tr_id(language, "import-filter-unvoiced-notes").c_str(),
                        &state.filter_unvoiced_notes);
        ImGui::Checkbox(foundation::tr_id(language, "import-unroll-lyrics").c_str(), &state.unroll_lyrics);
    }
    // A warning only: the Import button below still works, with the source at all channels.
    if (state.pitched_channels.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              IM_COL32(kWarningText.r, kWarningText.g, kWarningText.b, kWarningText.a));
        ImGui::TextUnformatted(foundation::tr_id(language, "import-no-pitched-channels").c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Separator();

    if (ImGui::Button(foundation::tr_id(language, "action-cancel").c_str())) {
        outcome.kind = ImportDialogOutcome::Kind::Cancel;
    }
    ImGui::SameLine();
    if (ImGui::Button(foundation::tr_id(language, "action-import").c_str())) {
        outcome.kind = ImportDialogOutcome::Kind::Import;
        // The state is copied, not moved from, because it still backs the form if the dialog is
        // drawn again. The bytes are a shared pointer, so copying it shares the file's contents
        // instead of duplicating them.
        outcome.request.path = state.path;
        outcome.request.options = import_options(state, view.catalog, view.name_mode);
        outcome.request.bytes = state.source_bytes;
    }
    ImGui::End();
    return outcome;
}

} // namespace editor::ui
