// The accelerator families of the inference providers, as the settings
// dialog derives them from the four render stages and offers providers for
// them. A provider's family is in its row of the provider table.
#pragma once

#include "editor/settings/app_settings.h"

#include "studio_protocol/inference_provider.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace editor::settings {

inline constexpr std::array kProviderFamilies = {
    studio_protocol::ProviderFamily::Cpu, studio_protocol::ProviderFamily::OpenVino,
    studio_protocol::ProviderFamily::Cuda, studio_protocol::ProviderFamily::Rocm};

// The four stage providers: timing, pitch, mel, vocoder.
std::array<studio_protocol::InferenceProvider, 4> stage_providers(const AppSettings& settings);
void set_stage_providers(AppSettings& settings, studio_protocol::InferenceProvider provider);
// Their names ("cpu", "openvino_gpu"), as the engine and the runtime
// catalogue take them.
std::array<std::string_view, 4> stage_provider_names(const AppSettings& settings);

// The family of the stages that are not on cpu; Cpu when all are; none when
// two stages belong to different families.
std::optional<studio_protocol::ProviderFamily>
derive_family(std::span<const studio_protocol::InferenceProvider, 4> stages);
// The provider all four stages share, or none.
std::optional<studio_protocol::InferenceProvider>
common_provider(std::span<const studio_protocol::InferenceProvider, 4> stages);
// The providers offered for a family (none: all eight), cpu first.
std::span<const studio_protocol::InferenceProvider>
offered_providers(std::optional<studio_protocol::ProviderFamily> family);
// The provider that choosing the family gives all four stages.
studio_protocol::InferenceProvider family_provider(studio_protocol::ProviderFamily family);
// The message id of the family's name.
std::string_view family_label_id(studio_protocol::ProviderFamily family);

} // namespace editor::settings
