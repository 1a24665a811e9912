/*
 * Turns keys into message ids through a table indexed by the key's number, and inference providers
 * into keys by adding the provider's number to the first provider key. Both rest on order alone,
 * so a new key needs its id at the same position in the table.
 */
#include "editor/ui/foundation/ui_key.h"

#include <array>

namespace editor::ui::foundation {

namespace {

constexpr std::array<std::string_view, kUiKeyCount> kIds = {
    "settings-title",
    "settings-audio",
    "settings-synthesis",
    "settings-graphics",
    "settings-window",
    "settings-playhead",
    "settings-editor",
    "settings-keybinds",
    "settings-workers",
    "settings-execution",
    "settings-timing",
    "settings-pitch",
    "settings-mel",
    "settings-wave",
    "settings-debounce",
    "settings-language",
    "logs-title",
    "action-clear",
    "logs-empty",
    "settings-provider-ort-cpu",
    "settings-provider-ort-cuda",
    "settings-provider-ort-rocm",
    "settings-provider-ort-migraphx",
    "settings-provider-openvino-cpu",
    "settings-provider-openvino-gpu",
    "settings-provider-openvino-npu",
    "settings-provider-openvino-auto",
};

// Ties the count to the last key; the order of the ids is not checked here.
static_assert(static_cast<std::size_t>(UiKey::ProviderOpenvinoAuto) + 1 == kUiKeyCount);

} // namespace

std::string_view ui_key_id(UiKey key) {
    return kIds[static_cast<std::size_t>(key)];
}

// Provider 2, for example, gives 19 + 2 = 21, which is ProviderOrtRocm.
UiKey provider_key(studio_protocol::InferenceProvider provider) {
    return static_cast<UiKey>(static_cast<std::size_t>(UiKey::ProviderOrtCpu) +
                              static_cast<std::size_t>(provider));
}

} // namespace editor::ui::foundation
