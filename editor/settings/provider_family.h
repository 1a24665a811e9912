// The accelerator families of the inference providers, as the settings
// dialog derives them from the four render stages and offers providers for
// them.
#pragma once

#include "editor/settings/app_settings.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace editor::settings {

enum class ProviderFamily : std::uint8_t { Cpu, OpenVino, Cuda, Rocm };

inline constexpr std::array kProviderFamilies = {ProviderFamily::Cpu, ProviderFamily::OpenVino,
                                                 ProviderFamily::Cuda, ProviderFamily::Rocm};

// The four stage providers: timing, pitch, mel, vocoder.
std::array<InferenceProvider, 4> stage_providers(const AppSettings& settings);
void set_stage_providers(AppSettings& settings, InferenceProvider provider);

// The family of the stages that are not on cpu; Cpu when all are; none when
// two stages belong to different families.
std::optional<ProviderFamily> derive_family(std::span<const InferenceProvider, 4> stages);
// The provider all four stages share, or none.
std::optional<InferenceProvider> common_provider(std::span<const InferenceProvider, 4> stages);
// The providers offered for a family (none: all eight), cpu first.
std::span<const InferenceProvider> offered_providers(std::optional<ProviderFamily> family);
// The provider that choosing the family gives all four stages.
InferenceProvider family_provider(ProviderFamily family);
// The message id of the family's name.
std::string_view family_label_id(ProviderFamily family);

} // namespace editor::settings
