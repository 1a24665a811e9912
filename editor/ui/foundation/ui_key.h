// Messages that code names by key rather than by id text.
#pragma once

#include "studio_protocol/inference_provider.h"

#include <cstdint>
#include <string_view>

namespace editor::ui::foundation {

enum class UiKey : std::uint8_t {
    SettingsTitle,
    SettingsAudio,
    SettingsSynthesis,
    SettingsGraphics,
    SettingsWindow,
    SettingsPlayhead,
    SettingsEditor,
    SettingsKeybinds,
    SettingsWorkers,
    SettingsExecution,
    SettingsTiming,
    SettingsPitch,
    SettingsMel,
    SettingsWave,
    SettingsDebounce,
    SettingsLanguage,
    LogsTitle,
    ActionClear,
    LogsEmpty,
    // In the order of the inference providers: provider i is member 19 + i.
    ProviderOrtCpu,
    ProviderOrtCuda,
    ProviderOrtRocm,
    ProviderOrtMigraphx,
    ProviderOpenvinoCpu,
    ProviderOpenvinoGpu,
    ProviderOpenvinoNpu,
    ProviderOpenvinoAuto,
};

inline constexpr std::size_t kUiKeyCount = 27;

// The message id of `key` ("settings-title").
std::string_view ui_key_id(UiKey key);

// The key of an inference provider's name.
UiKey provider_key(studio_protocol::InferenceProvider provider);

} // namespace editor::ui::foundation
