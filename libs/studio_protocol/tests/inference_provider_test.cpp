// The provider table: every spelling that the settings file, the track
// definitions, the engine's command line and its logs use names its provider
// and comes back from it unchanged; texts outside a column are refused, the
// spellings of one column included in another.
#include "studio_protocol/inference_provider.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace studio_protocol {
namespace {

// The columns the texts are looked up by, in the order of `Spellings::texts`.
constexpr std::array<std::string_view ProviderRow::*, 5> kSpellingColumns = {
    &ProviderRow::name, &ProviderRow::settings_name, &ProviderRow::written_form, &ProviderRow::debug_name,
    &ProviderRow::command_line_debug_name};
constexpr std::array<const char*, 5> kSpellingLabels = {"name", "settings name", "written form", "debug name",
                                                        "command-line debug name"};

struct Spellings {
    InferenceProvider provider;
    std::array<std::string_view, 5> texts;
};

TEST(ProviderTable, EachSpellingNamesItsProviderAndComesBackFromIt) {
    const Spellings cases[] = {
        {InferenceProvider::Cpu, {"cpu", "cpu", "cpu", "Cpu", "Cpu"}},
        {InferenceProvider::Cuda, {"cuda", "cuda", "cuda", "Cuda", "Cuda"}},
        {InferenceProvider::Rocm, {"rocm", "rocm", "rocm", "Rocm", "Rocm"}},
        {InferenceProvider::MigraphX, {"migraphx", "migraph_x", "migraph-x", "MigraphX", "MigraphX"}},
        {InferenceProvider::OpenVinoCpu,
         {"openvino_cpu", "open_vino_cpu", "openvino-cpu", "OpenVinoCpu", "OpenvinoCpu"}},
        {InferenceProvider::OpenVinoGpu,
         {"openvino_gpu", "open_vino_gpu", "openvino-gpu", "OpenVinoGpu", "OpenvinoGpu"}},
        {InferenceProvider::OpenVinoNpu,
         {"openvino_npu", "open_vino_npu", "openvino-npu", "OpenVinoNpu", "OpenvinoNpu"}},
        {InferenceProvider::OpenVinoAuto,
         {"openvino_auto", "open_vino_auto", "openvino-auto", "OpenVinoAuto", "OpenvinoAuto"}},
    };
    ASSERT_EQ(std::size(cases), kInferenceProviders.size());
    for (const Spellings& c : cases) {
        for (std::size_t i = 0; i < kSpellingColumns.size(); ++i) {
            SCOPED_TRACE(std::string(kSpellingLabels[i]) + " " + std::string(c.texts[i]));
            const std::optional<InferenceProvider> found = find_provider(kSpellingColumns[i], c.texts[i]);
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, c.provider);
            EXPECT_EQ(provider_row(*found).*kSpellingColumns[i], c.texts[i]);
        }
    }
}

TEST(ProviderTable, TextsOutsideAColumnAreRefused) {
    // Per column: near misses, and the other columns' spellings where they
    // differ from this one's.
    const std::array<std::vector<std::string_view>, 5> refused = {{
        {"", "CPU", "Cpu", "cpu ", " cuda", "migraph-x", "migraph_x", "openvino-cpu", "open_vino_cpu",
         "openvino", "openvino_", "tensorrt"},
        {"", "CPU", "migraphx", "migraph-x", "openvino_cpu", "OpenVinoCpu", "open_vino", "open_vino_cpu\n"},
        {"", "Cpu", "CUDA", "migraphx", "migraph_x", "openvino_cpu", "openvino-CPU", "openvino-", "openvino"},
        {"", "cpu", "CPU", "OpenvinoCpu", "OpenvinoAuto", "openvino_auto", "MigraphXX", "Openvino"},
        {"", "cpu", "OpenVinoCpu", "OpenVinoAuto", "openvino-gpu", "Migraphx", "OpenvinoTpu"},
    }};
    for (std::size_t i = 0; i < kSpellingColumns.size(); ++i) {
        for (const std::string_view text : refused[i]) {
            EXPECT_EQ(find_provider(kSpellingColumns[i], text), std::nullopt)
                << kSpellingLabels[i] << " `" << text << "`";
        }
    }
}

TEST(ProviderTable, AValueOutsideTheEnumerationReadsAsTheCpu) {
    EXPECT_EQ(provider_row(static_cast<InferenceProvider>(kInferenceProviders.size())).provider,
              InferenceProvider::Cpu);
    EXPECT_EQ(provider_row(static_cast<InferenceProvider>(255)).name, "cpu");
}

} // namespace
} // namespace studio_protocol
