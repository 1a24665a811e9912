// The application settings: one record of every user preference, stored as
// object-notation text in "settings.ron" in the configuration directory.
//
// AppSettings{} holds the fixed defaults; AppSettings::defaults() is the
// default record, which also asks the machine for the processor count and the
// data directory's folders. AppSettings::load() never fails (settings_file.cpp).
#pragma once

#include "editor/discord_presence/presence_mode.h"
#include "editor/keybinds/keymap.h"
#include "editor/score/quantize.h"
#include "editor/settings/settings_enums.h"

#include "studio_protocol/inference_provider.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace editor::settings {

using discord_presence::PresenceMode;
using score::Quantize;

struct AppSettings {
    UiLanguage language = UiLanguage::English;
    ModelNameMode model_name_mode = ModelNameMode::Romanized;
    std::string audio_host = "default";
    std::string audio_device;
    PresenceMode discord_presence = PresenceMode::On;
    bool snap_notes = true;
    Quantize quantize = Quantize::Eighth;
    SeekDockMode seek_dock = SeekDockMode::GridAndNotes;
    float seek_dock_px = 10.0f; // docking radius in screen pixels
    bool auto_follow = true;
    float auto_follow_dock = 0.18f; // followed playhead's place, fraction of the width
    RunMode run_mode = RunMode::WhilePlaying;
    std::uint32_t bg_update_fps = 30; // used clamped to 10..60
    bool custom_frame = true;
    RendererPref renderer = RendererPref::Vulkan;
    PresentModePref present_mode = PresentModePref::AutoVsync;
    std::uint32_t max_frame_latency = 2;
    std::uint64_t cpu_workers = 1; // the default record: processors, at most 12
    studio_protocol::InferenceProvider timing_provider = studio_protocol::InferenceProvider::Cpu;
    studio_protocol::InferenceProvider pitch_provider = studio_protocol::InferenceProvider::Cpu;
    studio_protocol::InferenceProvider melspec_provider = studio_protocol::InferenceProvider::Cpu;
    studio_protocol::InferenceProvider vocoder_provider = studio_protocol::InferenceProvider::Cpu;
    std::uint64_t timing_debounce_ms = 75;
    std::uint64_t pitch_debounce_ms = 10000;
    bool diagnostic_collection = true;
    std::string models_directory; // reset by load to the data directory's "models"
    std::string default_model_path;
    std::string default_language_plugin_id;
    bool onboarding_seen = false;
    std::string runtime_directory; // reset by load to the data directory's "runtimes"
    std::string active_runtime = "onnxruntime";
    bool autosave = true;
    keybinds::Keymap keybinds = keybinds::Keymap::defaults();

    // The default record: the fixed defaults, cpu_workers from the processors
    // this process may run on (1 when unknown, at most 12) and the folders
    // under the data directory of AppPaths::discover. Asks afresh each call.
    static AppSettings defaults();
    // The same for a given processor count (capped at 12) and data directory.
    static AppSettings defaults_for(std::uint64_t processors, const std::filesystem::path& data_dir);

    // "settings.ron" in the configuration directory of AppPaths::discover;
    // looked up afresh, nothing created.
    static std::filesystem::path config_path();

    // The settings of the settings file, cleaned up, their names held to
    // kMaxNameBytes (cut_long_setting_names, a cut logged); the default record
    // when there is no usable file. Never fails. `names_cut`, when given,
    // receives how many names were cut; `numbers_held`, how many numbers
    // that were not finite took their defaults (a change logged).
    static AppSettings load(std::size_t* names_cut = nullptr, std::size_t* numbers_held = nullptr);

    // Field by field, stopping at the first difference; allocates nothing.
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// A path as text: sequences that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace editor::settings
