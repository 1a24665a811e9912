// The bodies of the four drop-downs of the menu strip, and the texts of the
// plug-in format entries. Each body runs only while its drop-down is open,
// inside it, and closes it after carrying an entry out.
#pragma once

#include "editor/ui/application/velmora_app.h"

#include <expected>
#include <span>
#include <string>

namespace editor::ui {

// The label unchanged when its lower-case form holds "import", else
// "Import {}..."; likewise for export.
std::string plugin_import_entry_text(std::string_view label);
std::string plugin_export_entry_text(std::string_view label);
// "{name}.{first extension}", "txt" when the format has none.
std::string plugin_export_file_name(std::string_view document_name, const im_export::PluginIoFormat& format);

// The jobs of a plug-in format's import and export entries: the format's
// fields and a copy of the application's whole format list (the export job
// also the suggested file name and the document).
workers::job::ImportPluginFormat plugin_import_job(const VelmoraApp& app,
                                                   const im_export::PluginIoFormat& format);
workers::job::ExportPluginFormat plugin_export_job(const VelmoraApp& app,
                                                   const im_export::PluginIoFormat& format);

// The job of "Export active stem": the active voice alone, to one chosen
// file; the status text instead when the voice has no notes or the stem
// template fails.
std::expected<workers::job::PrepareVoiceStemExport, std::string>
active_stem_export_job(const VelmoraApp& app);

// The stored page the stem file-name entry opens the settings dialog on.
inline constexpr int kStemSettingsCategory = 0; // General

// `shortcuts`: the chord texts of the body's key actions in the order of the
// menu strip's table. The File menu offers the application's plug-in formats.
void file_menu_body(VelmoraApp& app, ViewportCommands& commands, std::span<const std::string> shortcuts);
void edit_menu_body(VelmoraApp& app, std::span<const std::string> shortcuts);

// The seven flags the View menu switches, true meaning shown or open.
struct ViewMenuFlags {
    bool& all_voices;
    bool& warnings;
    bool& voice_mixer;
    bool& developer_tools;
    bool& casts;
    bool& plugins;
    bool& settings;
};
void view_menu_body(ViewMenuFlags flags, settings::UiLanguage language,
                    std::span<const std::string> shortcuts);
void help_menu_body(settings::UiLanguage language, bool& about_open, bool& licenses_open);

} // namespace editor::ui
