/*
 * Translates between the four per-stage providers in the settings and the single family or
 * provider that stands for them. stage_providers copies the stages out in a fixed order, and
 * derive_family and common_provider reduce that array to one answer or none. offered_providers
 * turns a family, or its absence, into the list to choose from. In the other direction,
 * family_provider gives the one provider that set_stage_providers can write to all stages.
 */
#include "editor/settings/provider_family.h"

namespace editor::settings {

using studio_protocol::InferenceProvider;
using studio_protocol::ProviderFamily;

namespace {

// Cpu is in each of these lists because derive_family passes over it: a stage can stay on cpu
// without leaving the family. The arrays have static storage, so the spans that offered_providers
// returns stay valid.
constexpr std::array kCpuProviders = {InferenceProvider::Cpu};
constexpr std::array kOpenVinoProviders = {InferenceProvider::Cpu, InferenceProvider::OpenVinoCpu,
                                           InferenceProvider::OpenVinoGpu, InferenceProvider::OpenVinoNpu,
                                           InferenceProvider::OpenVinoAuto};
constexpr std::array kCudaProviders = {InferenceProvider::Cpu, InferenceProvider::Cuda};
constexpr std::array kRocmProviders = {InferenceProvider::Cpu, InferenceProvider::MigraphX,
                                       InferenceProvider::Rocm};

} // namespace

std::array<InferenceProvider, 4> stage_providers(const AppSettings& settings) {
    return {settings.timing_provider, settings.pitch_provider, settings.melspec_provider,
            settings.vocoder_provider};
}

std::array<std::string_view, 4> stage_provider_names(const AppSettings& settings) {
    // Taking the array from stage_providers keeps the names in the same stage order as the
    // providers.
    const std::array<InferenceProvider, 4> stages = stage_providers(settings);
    return {studio_protocol::provider_row(stages[0]).name, studio_protocol::provider_row(stages[1]).name,
            studio_protocol::provider_row(stages[2]).name, studio_protocol::provider_row(stages[3]).name};
}

void set_stage_providers(AppSettings& settings, InferenceProvider provider) {
    settings.timing_provider = provider;
    settings.pitch_provider = provider;
    settings.melspec_provider = provider;
    settings.vocoder_provider = provider;
}

std::optional<ProviderFamily> derive_family(std::span<const InferenceProvider, 4> stages) {
    std::optional<ProviderFamily> family;
    for (const InferenceProvider provider : stages) {
        // Cpu mixes with any family, so Cuda, Cpu, Cuda, Cuda derives Cuda, while Cuda beside
        // OpenVinoGpu derives none.
        if (provider == InferenceProvider::Cpu) {
            continue;
        }
        const ProviderFamily own = studio_protocol::provider_row(provider).family;
        if (family && *family != own) {
            return std::nullopt;
        }
        family = own;
    }
    // Still unset here only when all four stages are on cpu.
    return family.value_or(ProviderFamily::Cpu);
}

// Stricter than derive_family, since Cpu counts like any other provider: Cuda, Cpu, Cuda, Cuda has
// a family but no common provider.
std::optional<InferenceProvider> common_provider(std::span<const InferenceProvider, 4> stages) {
    for (const InferenceProvider provider : stages) {
        if (provider != stages[0]) {
            return std::nullopt;
        }
    }
    return stages[0];
}

std::span<const InferenceProvider> offered_providers(std::optional<ProviderFamily> family) {
    // No family means the stages are mixed, so the full table is offered rather than a list that
    // would lack some of the current choices.
    if (!family) {
        return studio_protocol::kInferenceProviders;
    }
    switch (*family) {
    case ProviderFamily::Cpu:
        return kCpuProviders;
    case ProviderFamily::OpenVino:
        return kOpenVinoProviders;
    case ProviderFamily::Cuda:
        return kCudaProviders;
    case ProviderFamily::Rocm:
        return kRocmProviders;
    }
    return studio_protocol::kInferenceProviders;
}

InferenceProvider family_provider(ProviderFamily family) {
    switch (family) {
    case ProviderFamily::OpenVino:
        return InferenceProvider::OpenVinoAuto;
    case ProviderFamily::Cuda:
        return InferenceProvider::Cuda;
    case ProviderFamily::Rocm:
        // The Rocm family resolves to MigraphX, not to the provider called Rocm, which stays
        // available through offered_providers.
        return InferenceProvider::MigraphX;
    case ProviderFamily::Cpu:
        break;
    }
    return InferenceProvider::Cpu;
}

std::string_view family_label_id(ProviderFamily family) {
    // Indexed by the family's numeric value without a range check, so the order and number of ids
    // must match the enumerators of ProviderFamily.
    constexpr std::array<std::string_view, 4> kIds = {
        "settings-acceleration-none", "settings-acceleration-intel", "settings-acceleration-nvidia",
        "settings-acceleration-amd"};
    return kIds[static_cast<std::size_t>(family)];
}

} // namespace editor::settings
