/*
 * Turns an AppSettings record into the text of the settings file and back. One table of fields
 * drives both directions, pairing each name in the file with a member and, for an enumeration,
 * with the list of its identifiers. Reading fills a copy of the defaults through that table and
 * returns it only when the whole text was accepted; writing walks the same table. A field added to
 * the table is therefore both read and written.
 */
#include "editor/settings/settings_text.h"

#include "base/record_fields.h"
#include "editor/keybinds/keymap_text.h"
#include "editor/score/score_records_io.h"

#include "studio_protocol/inference_provider.h"

#include <string_view>
#include <tuple>
#include <vector>

namespace editor::settings {
namespace {

// The identifiers of each enumeration in the file, in the order of its values.
const base::VariantDescription kUiLanguage{.enum_name = "UiLanguage", .names = {"english", "vietnamese"}};
const base::VariantDescription kModelNameMode{.enum_name = "ModelNameMode",
                                              .names = {"romanized", "localized"}};
const base::VariantDescription kPresenceMode{.enum_name = "PresenceMode", .names = {"silent", "on"}};
const base::VariantDescription kSeekDockMode{.enum_name = "SeekDockMode",
                                             .names = {"Free", "Grid", "Notes", "GridAndNotes"}};
// A name's position is its enumerator's value: RunMode::WhilePlaying is 2, and so is the index of
// "WhilePlaying" here. An enumerator and its name must move together, or files already saved would
// load as another mode.
const base::VariantDescription kRunMode{.enum_name = "RunMode",
                                        .names = {"Reactive", "Continuous", "WhilePlaying"}};
const base::VariantDescription kRendererPref{.enum_name = "RendererPref", .names = {"OpenGl", "Vulkan"}};
const base::VariantDescription kPresentModePref{
    .enum_name = "PresentModePref",
    .names = {"AutoVsync", "AutoNoVsync", "Fifo", "FifoRelaxed", "Mailbox", "Immediate"}};
// Built at program start from the provider table, so its rows must stand in the order of
// InferenceProvider's values. The four provider fields share this list. The names are views into
// the table's text, not copies.
const base::VariantDescription kInferenceProvider{.enum_name = "InferenceProvider", .names = [] {
                                                      std::vector<std::string_view> names;
                                                      for (const auto& row : studio_protocol::kProviderRows) {
                                                          names.push_back(row.settings_name);
                                                      }
                                                      return names;
                                                  }()};

using Reader = base::ObjectNotationReader;
using Writer = base::ObjectNotationWriter;

// Given to every field below, so that a file may hold just some of them: "(autosave: false)" sets
// autosave and leaves the other 32 fields as the defaults have them.
constexpr base::FieldPresence kDefault = base::FieldPresence::Default;

// The fields in declaration order; absent ones keep the default record's values.
// The enumerations are written by name (the file's identifiers above).
constexpr std::tuple kAppSettingsFields{
    base::VariantField{"language", &AppSettings::language, &kUiLanguage, kDefault},
    base::VariantField{"model_name_mode", &AppSettings::model_name_mode, &kModelNameMode, kDefault},
    base::RecordField{"audio_host", &AppSettings::audio_host, kDefault},
    base::RecordField{"audio_device", &AppSettings::audio_device, kDefault},
    base::VariantField{"discord_presence", &AppSettings::discord_presence, &kPresenceMode, kDefault},
    base::RecordField{"snap_notes", &AppSettings::snap_notes, kDefault},
    base::RecordField{"quantize", &AppSettings::quantize, kDefault},
    base::VariantField{"seek_dock", &AppSettings::seek_dock, &kSeekDockMode, kDefault},
    base::RecordField{"seek_dock_px", &AppSettings::seek_dock_px, kDefault},
    base::RecordField{"auto_follow", &AppSettings::auto_follow, kDefault},
    base::RecordField{"auto_follow_dock", &AppSettings::auto_follow_dock, kDefault},
    base::VariantField{"run_mode", &AppSettings::run_mode, &kRunMode, kDefault},
    base::RecordField{"bg_update_fps", &AppSettings::bg_update_fps, kDefault},
    base::RecordField{"custom_frame", &AppSettings::custom_frame, kDefault},
    base::VariantField{"renderer", &AppSettings::renderer, &kRendererPref, kDefault},
    base::VariantField{"present_mode", &AppSettings::present_mode, &kPresentModePref, kDefault},
    base::RecordField{"max_frame_latency", &AppSettings::max_frame_latency, kDefault},
    base::RecordField{"cpu_workers", &AppSettings::cpu_workers, kDefault},
    base::VariantField{"timing_provider", &AppSettings::timing_provider, &kInferenceProvider, kDefault},
    base::VariantField{"pitch_provider", &AppSettings::pitch_provider, &kInferenceProvider, kDefault},
    base::VariantField{"melspec_provider", &AppSettings::melspec_provider, &kInferenceProvider, kDefault},
    base::VariantField{"vocoder_provider", &AppSettings::vocoder_provider, &kInferenceProvider, kDefault},
    base::RecordField{"timing_debounce_ms", &AppSettings::timing_debounce_ms, kDefault},
    base::RecordField{"pitch_debounce_ms", &AppSettings::pitch_debounce_ms, kDefault},
    base::RecordField{"diagnostic_collection", &AppSettings::diagnostic_collection, kDefault},
    base::RecordField{"models_directory", &AppSettings::models_directory, kDefault},
    base::RecordField{"default_model_path", &AppSettings::default_model_path, kDefault},
    base::RecordField{"default_language_plugin_id", &AppSettings::default_language_plugin_id, kDefault},
    base::RecordField{"onboarding_seen", &AppSettings::onboarding_seen, kDefault},
    base::RecordField{"runtime_directory", &AppSettings::runtime_directory, kDefault},
    base::RecordField{"active_runtime", &AppSettings::active_runtime, kDefault},
    base::RecordField{"autosave", &AppSettings::autosave, kDefault},
    base::RecordField{"keybinds", &AppSettings::keybinds, kDefault},
};

// This and the identifier lists are set up during static initialisation, so code that runs that
// early in another source file must not read or write settings text. The field table can still be
// constexpr, because it holds only the addresses of the lists.
const base::RecordDescription kAppSettingsRecord = base::describe_record("AppSettings", kAppSettingsFields);

} // namespace

std::expected<AppSettings, base::ObjectNotationError> read_settings_text(std::string_view text,
                                                                         const AppSettings& defaults) {
    // The fields are read into this local copy, so a failure halfway leaves nothing behind:
    // "(autosave: false, snap_notes: 1)" fails at snap_notes, and the autosave value already read
    // is dropped with the copy.
    AppSettings settings = defaults;
    Reader reader(text);
    auto status = reader.read_attributes();
    // Each step runs only when the one before it succeeded, so the error returned is the first one
    // met.
    if (status) {
        status = base::read_fields(reader, kAppSettingsRecord, kAppSettingsFields, settings);
    }
    if (status) {
        status = reader.finish();
    }
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    // Values are not checked for range here. A NaN in seek_dock_px, for one, gets through and is
    // replaced later by clean_up_loaded_settings.
    return settings;
}

std::expected<std::string, base::ObjectNotationWriteError> write_settings_text(const AppSettings& s) {
    // The record, its key map and the chords nest three deep, within the limit of four.
    Writer w({.layout = true, .depth_limit = 4, .type_names = false});
    // The table is a template argument, which is why it has to be constexpr. The type name is
    // handed over but left out of the text, as type_names is off.
    base::write_fields<kAppSettingsFields>(w, kAppSettingsRecord.type_name, s);
    // A writer's error comes out here, and save_settings_file returns on it before it touches the
    // settings file, so the old settings stay in place.
    return w.finish();
}

} // namespace editor::settings
