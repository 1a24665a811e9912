#include "editor/settings/settings_text.h"

#include "base/record_io.h"
#include "editor/keybinds/keymap_text.h"
#include "editor/score/score_records_io.h"

#include <array>

namespace editor::settings {
namespace {

// The identifiers of each enumeration in the file, in the order of its values.
const base::VariantDescription kUiLanguage{.enum_name = "UiLanguage", .names = {"english", "vietnamese"}};
const base::VariantDescription kModelNameMode{.enum_name = "ModelNameMode",
                                              .names = {"romanized", "localized"}};
const base::VariantDescription kPresenceMode{.enum_name = "PresenceMode", .names = {"silent", "on"}};
const base::VariantDescription kSeekDockMode{.enum_name = "SeekDockMode",
                                             .names = {"Free", "Grid", "Notes", "GridAndNotes"}};
const base::VariantDescription kRunMode{.enum_name = "RunMode",
                                        .names = {"Reactive", "Continuous", "WhilePlaying"}};
const base::VariantDescription kRendererPref{.enum_name = "RendererPref", .names = {"OpenGl", "Vulkan"}};
const base::VariantDescription kPresentModePref{
    .enum_name = "PresentModePref",
    .names = {"AutoVsync", "AutoNoVsync", "Fifo", "FifoRelaxed", "Mailbox", "Immediate"}};
const base::VariantDescription kInferenceProvider{.enum_name = "InferenceProvider",
                                                  .names = {"cpu", "cuda", "rocm", "migraph_x",
                                                            "open_vino_cpu", "open_vino_gpu", "open_vino_npu",
                                                            "open_vino_auto"}};

// The fields in declaration order; absent ones keep the default record's values.
const base::RecordDescription kAppSettingsRecord = [] {
    base::RecordDescription record{.type_name = "AppSettings"};
    for (const std::string_view name : {
             "language",
             "model_name_mode",
             "audio_host",
             "audio_device",
             "discord_presence",
             "snap_notes",
             "quantize",
             "seek_dock",
             "seek_dock_px",
             "auto_follow",
             "auto_follow_dock",
             "run_mode",
             "bg_update_fps",
             "custom_frame",
             "renderer",
             "present_mode",
             "max_frame_latency",
             "cpu_workers",
             "timing_provider",
             "pitch_provider",
             "melspec_provider",
             "vocoder_provider",
             "timing_debounce_ms",
             "pitch_debounce_ms",
             "diagnostic_collection",
             "models_directory",
             "default_model_path",
             "default_language_plugin_id",
             "onboarding_seen",
             "runtime_directory",
             "active_runtime",
             "autosave",
             "keybinds",
         }) {
        record.fields.push_back({.name = name, .presence = base::FieldPresence::Default});
    }
    return record;
}();

using Reader = base::ObjectNotationReader;
using Writer = base::ObjectNotationWriter;

template <class E>
Reader::Status read_enum(Reader& reader, const base::VariantDescription& variants, E& value) {
    std::size_t index = 0;
    if (auto s = reader.read_unit_variant(variants, index); !s) {
        return s;
    }
    value = static_cast<E>(index);
    return {};
}

template <class E> void write_enum(Writer& writer, const base::VariantDescription& variants, E value) {
    writer.write_variant(variants.names[static_cast<std::size_t>(value)]);
}

Reader::Status read_field(Reader& r, std::size_t field, AppSettings& s) {
    switch (field) {
    case 0:
        return read_enum(r, kUiLanguage, s.language);
    case 1:
        return read_enum(r, kModelNameMode, s.model_name_mode);
    case 2:
        return r.read(s.audio_host);
    case 3:
        return r.read(s.audio_device);
    case 4:
        return read_enum(r, kPresenceMode, s.discord_presence);
    case 5:
        return r.read(s.snap_notes);
    case 6:
        return score::read_value(r, s.quantize);
    case 7:
        return read_enum(r, kSeekDockMode, s.seek_dock);
    case 8:
        return r.read(s.seek_dock_px);
    case 9:
        return r.read(s.auto_follow);
    case 10:
        return r.read(s.auto_follow_dock);
    case 11:
        return read_enum(r, kRunMode, s.run_mode);
    case 12:
        return r.read(s.bg_update_fps);
    case 13:
        return r.read(s.custom_frame);
    case 14:
        return read_enum(r, kRendererPref, s.renderer);
    case 15:
        return read_enum(r, kPresentModePref, s.present_mode);
    case 16:
        return r.read(s.max_frame_latency);
    case 17:
        return r.read(s.cpu_workers);
    case 18:
        return read_enum(r, kInferenceProvider, s.timing_provider);
    case 19:
        return read_enum(r, kInferenceProvider, s.pitch_provider);
    case 20:
        return read_enum(r, kInferenceProvider, s.melspec_provider);
    case 21:
        return read_enum(r, kInferenceProvider, s.vocoder_provider);
    case 22:
        return r.read(s.timing_debounce_ms);
    case 23:
        return r.read(s.pitch_debounce_ms);
    case 24:
        return r.read(s.diagnostic_collection);
    case 25:
        return r.read(s.models_directory);
    case 26:
        return r.read(s.default_model_path);
    case 27:
        return r.read(s.default_language_plugin_id);
    case 28:
        return r.read(s.onboarding_seen);
    case 29:
        return r.read(s.runtime_directory);
    case 30:
        return r.read(s.active_runtime);
    case 31:
        return r.read(s.autosave);
    default:
        return keybinds::read_keymap(r, s.keybinds);
    }
}

} // namespace

std::expected<AppSettings, base::ObjectNotationError> read_settings_text(std::string_view text,
                                                                         const AppSettings& defaults) {
    AppSettings settings = defaults;
    Reader reader(text);
    auto status = reader.read_attributes();
    if (status) {
        status = base::read_record(reader, kAppSettingsRecord,
                                   [&](std::size_t field) { return read_field(reader, field, settings); });
    }
    if (status) {
        status = reader.finish();
    }
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return settings;
}

std::expected<std::string, base::ObjectNotationWriteError> write_settings_text(const AppSettings& s) {
    Writer w({.layout = true, .depth_limit = 4, .type_names = false});
    w.begin_record("AppSettings");
    w.field("language");
    write_enum(w, kUiLanguage, s.language);
    w.field("model_name_mode");
    write_enum(w, kModelNameMode, s.model_name_mode);
    w.field("audio_host");
    w.write(s.audio_host);
    w.field("audio_device");
    w.write(s.audio_device);
    w.field("discord_presence");
    write_enum(w, kPresenceMode, s.discord_presence);
    w.field("snap_notes");
    w.write(s.snap_notes);
    w.field("quantize");
    score::write_value(w, s.quantize);
    w.field("seek_dock");
    write_enum(w, kSeekDockMode, s.seek_dock);
    w.field("seek_dock_px");
    w.write(s.seek_dock_px);
    w.field("auto_follow");
    w.write(s.auto_follow);
    w.field("auto_follow_dock");
    w.write(s.auto_follow_dock);
    w.field("run_mode");
    write_enum(w, kRunMode, s.run_mode);
    w.field("bg_update_fps");
    w.write(s.bg_update_fps);
    w.field("custom_frame");
    w.write(s.custom_frame);
    w.field("renderer");
    write_enum(w, kRendererPref, s.renderer);
    w.field("present_mode");
    write_enum(w, kPresentModePref, s.present_mode);
    w.field("max_frame_latency");
    w.write(s.max_frame_latency);
    w.field("cpu_workers");
    w.write(s.cpu_workers);
    w.field("timing_provider");
    write_enum(w, kInferenceProvider, s.timing_provider);
    w.field("pitch_provider");
    write_enum(w, kInferenceProvider, s.pitch_provider);
    w.field("melspec_provider");
    write_enum(w, kInferenceProvider, s.melspec_provider);
    w.field("vocoder_provider");
    write_enum(w, kInferenceProvider, s.vocoder_provider);
    w.field("timing_debounce_ms");
    w.write(s.timing_debounce_ms);
    w.field("pitch_debounce_ms");
    w.write(s.pitch_debounce_ms);
    w.field("diagnostic_collection");
    w.write(s.diagnostic_collection);
    w.field("models_directory");
    w.write(s.models_directory);
    w.field("default_model_path");
    w.write(s.default_model_path);
    w.field("default_language_plugin_id");
    w.write(s.default_language_plugin_id);
    w.field("onboarding_seen");
    w.write(s.onboarding_seen);
    w.field("runtime_directory");
    w.write(s.runtime_directory);
    w.field("active_runtime");
    w.write(s.active_runtime);
    w.field("autosave");
    w.write(s.autosave);
    w.field("keybinds");
    keybinds::write_keymap(w, s.keybinds);
    w.end_record();
    return w.finish();
}

} // namespace editor::settings
