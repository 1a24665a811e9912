// The File menu and its Import/Export sub-menu. No entry is ever disabled;
// every entry closes the drop-down after its action.
#include "editor/ui/application/menu_bodies.h"

#include "base/unicode.h"
#include "editor/project/vocal_render_source.h"
#include "editor/ui/application/view/chrome.h"
#include "editor/ui/foundation/context_memory.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace editor::ui {

namespace {

// The values index the shortcuts span without a bounds check, so the order must match the list the
// caller builds, and that list needs at least nine entries.
enum FileShortcut : std::size_t {
    New,
    Open,
    Save,
    SaveAs,
    ImportScore,
    ExportLabels,
    ExportStems,
    Bake,
    Quit
};

// Only the text is lowercased, so the word has to be passed in lower case.
bool contains_word_any_case(std::string_view text, std::string_view word) {
    return base::ascii_lowercase(text).find(word) != std::string::npos;
}

// For entries without a shortcut. The label is copied into a bounded string because it can come
// from a plugin, and ImGui needs a terminated one.
bool plain_menu_button(std::string_view label) {
    return ImGui::Button(foundation::bounded_string(label).c_str());
}

// New, Open and Quit wait for the unsaved-changes question when there are
// unsaved edits.
void guarded_action(VelmoraApp& app, ViewportCommands& commands, AppAction action) {
    if (app.dirty()) {
        // The action is only remembered here and nothing runs yet; whatever answers the question
        // picks it up from pending_confirm.
        app.pending_confirm = action;
    } else {
        app.run_action(commands, action);
    }
}

// A job that can't be built leaves its reason in the status and submits nothing.
void export_active_stem(VelmoraApp& app) {
    auto job = active_stem_export_job(app);
    if (!job) {
        app.status = std::move(job.error());
        return;
    }
    app.submit_io(std::move(*job), "Baking and exporting active stem...");
}

void import_export_body(VelmoraApp& app, std::span<const std::string> shortcuts) {
    const settings::UiLanguage language = app.settings.language;
    const auto tr = [&](std::string_view id) { return foundation::tr_id(language, id); };
    if (menu_item(tr("action-import-score"), shortcuts[ImportScore])) {
        app.submit_io(workers::job::ChooseScore{}, "Importing MIDI...");
        ImGui::CloseCurrentPopup();
    }
    if (plain_menu_button(tr("action-import-reference"))) {
        app.import_reference();
        ImGui::CloseCurrentPopup();
    }
    for (const im_export::PluginIoFormat& format : app.plugin_io_formats) {
        // Skipped before the id is pushed, so PushID and PopID stay paired in each pass.
        if (!format.can_import) {
            continue;
        }
        // Two plugins may use the same label, and ImGui derives a button's identity from its text.
        // The format id keeps the buttons apart.
        ImGui::PushID(format.id.c_str());
        // ImGui doesn't show what follows the two hash signs, but counts it in the identity. A
        // format whose label is used unchanged for both import and export thus still gets two
        // distinct buttons.
        if (plain_menu_button(plugin_import_entry_text(format.label) + "##import")) {
            app.submit_io(plugin_import_job(app, format), fmt::format("Importing {}...", format.label));
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (menu_item(tr("action-export-labels"), shortcuts[ExportLabels])) {
        app.export_labels();
        ImGui::CloseCurrentPopup();
    }
    if (plain_menu_button(tr("action-stem-filename-settings"))) {
        // The category is stored before the window opens, so that the settings come up on the stem
        // file names.
        foundation::context_memory().numbers[foundation::memory_id("velmora_settings_cat")] =
            kStemSettingsCategory;
        app.settings_open = true;
        ImGui::CloseCurrentPopup();
    }
    // The click is kept and acted on later, because IsItemHovered refers to the last item drawn
    // and has to be asked straight after the button.
    const bool active_stem = plain_menu_button(tr("action-export-active-stem"));
    if (ImGui::IsItemHovered()) {
        // The text is passed as an argument and not as the format, so a percent sign in a
        // translation is shown as it is.
        ImGui::SetTooltip("%s", tr("hint-export-active-stem").c_str());
    }
    if (active_stem) {
        export_active_stem(app);
        ImGui::CloseCurrentPopup();
    }
    const bool all_stems = menu_item(tr("action-export-all-stems"), shortcuts[ExportStems]);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", tr("hint-export-all-stems").c_str());
    }
    if (all_stems) {
        app.export_all_stems();
        ImGui::CloseCurrentPopup();
    }
    for (const im_export::PluginIoFormat& format : app.plugin_io_formats) {
        if (!format.can_export) {
            continue;
        }
        ImGui::PushID(format.id.c_str());
        if (plain_menu_button(plugin_export_entry_text(format.label) + "##export")) {
            app.submit_io(plugin_export_job(app, format), fmt::format("Exporting {}...", format.label));
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

} // namespace

std::expected<workers::job::PrepareVoiceStemExport, std::string>
active_stem_export_job(const VelmoraApp& app) {
    const std::uint8_t channel = app.document->active_channel.value;
    // Checked before the names are worked out, so an empty voice gives a plain message and no job.
    // Notes on other channels don't count.
    const bool has_notes =
        std::any_of(app.document->notes.begin(), app.document->notes.end(),
                    [&](const score::Note& note) { return note.channel.value == channel; });
    if (!has_notes) {
        return std::unexpected("Active channel has no notes");
    }
    // The file names are made for a list of channels, so the single active one is wrapped in an
    // array of one. A name that can't be made ends the request with its display text.
    const std::array<score::MidiChannel, 1> channels{score::MidiChannel{channel}};
    auto names = app.stem_file_names(channels);
    if (!names) {
        return std::unexpected(names.error().display());
    }
    workers::job::PrepareVoiceStemExport job;
    job.workspace_path = app.workspace_path;
    // The job carries the document it was made from, which lets apply_voice_stems_exported tell
    // whether the result still matches the one being edited.
    job.document = app.document;
    job.settings = app.vocal_render_settings();
    job.track_ids = {project::voice_track_id(channel)};
    job.names = std::move(*names);
    job.runtime_library = app.active_runtime_library();
    job.single_file = true;
    return job;
}

// A label that already contains the word in any case is used as it is: "MIDI" becomes "Import
// MIDI...", while "Import lyrics" stays unchanged.
std::string plugin_import_entry_text(std::string_view label) {
    return contains_word_any_case(label, "import") ? std::string(label) : fmt::format("Import {}...", label);
}

std::string plugin_export_entry_text(std::string_view label) {
    return contains_word_any_case(label, "export") ? std::string(label) : fmt::format("Export {}...", label);
}

// The first listed extension wins, and the dot is added here, so extensions are expected without
// one. A document "song" with the extensions "abc" and "xyz" gives "song.abc"; with none it gives
// "song.txt".
std::string plugin_export_file_name(std::string_view document_name, const im_export::PluginIoFormat& format) {
    return fmt::format("{}.{}", document_name, format.extensions.empty() ? "txt" : format.extensions.front());
}

workers::job::ImportPluginFormat plugin_import_job(const VelmoraApp& app,
                                                   const im_export::PluginIoFormat& format) {
    workers::job::ImportPluginFormat job;
    job.format_id = format.id;
    job.label = format.label;
    job.extensions = format.extensions;
    // The whole format list goes along with the chosen one, copied so that the job doesn't depend
    // on the app's list while it waits.
    job.plugin_formats = app.plugin_io_formats;
    return job;
}

// Unlike the import job, this one also takes the current document and a suggested file name built
// from the document's name.
workers::job::ExportPluginFormat plugin_export_job(const VelmoraApp& app,
                                                   const im_export::PluginIoFormat& format) {
    workers::job::ExportPluginFormat job;
    job.hint = im_export::FormatHint::plugin(format.id);
    job.label = format.label;
    job.extensions = format.extensions;
    job.suggested_name = plugin_export_file_name(app.document->name, format);
    job.plugin_formats = app.plugin_io_formats;
    job.document = app.document;
    return job;
}

// Each translated label is looked up anew in the frame it is drawn, so a change of language shows
// at once.
void file_menu_body(VelmoraApp& app, ViewportCommands& commands, std::span<const std::string> shortcuts) {
    const settings::UiLanguage language = app.settings.language;
    const auto tr = [&](std::string_view id) { return foundation::tr_id(language, id); };
    if (menu_item(tr("action-new"), shortcuts[New])) {
        guarded_action(app, commands, AppAction::NewProject);
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-open"), shortcuts[Open])) {
        guarded_action(app, commands, AppAction::OpenProject);
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-save"), shortcuts[Save])) {
        // False saves under the current choice of file, while the Save As entry below passes true.
        app.save_project(false);
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-save-as-ellipsis"), shortcuts[SaveAs])) {
        app.save_project(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    // After three hash signs ImGui takes the identity from the rest alone, so the sub-menu stays
    // the same item when the translated text changes.
    if (ImGui::BeginMenu((tr("menu-import-export") + "###menu-import-export").c_str())) {
        import_export_body(app, shortcuts);
        ImGui::EndMenu();
    }
    if (plain_menu_button(tr("action-compact-project-cache"))) {
        // Compacting works on a project file, so it needs a path. Without one no job is submitted
        // here, but the drop-down still closes.
        if (auto path = app.require_saved_project(AppAction::CompactProject)) {
            app.submit_io(workers::job::CompactProject{*path, 256}, "Compacting project cache...");
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (menu_item(tr("action-bake-voice-stems"), shortcuts[Bake])) {
        app.render_mix();
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (menu_item(tr("action-quit"), shortcuts[Quit])) {
        guarded_action(app, commands, AppAction::Quit);
        ImGui::CloseCurrentPopup();
    }
}

} // namespace editor::ui
