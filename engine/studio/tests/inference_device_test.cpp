// Device texts of the inference metrics: the processor's brand string
// against the CPUID instruction run from Python, fake `nvidia-smi` programs first on PATH, and the
// fixed names of devices this machine does not have.
#include "engine/studio/inference_device.h"
#include "engine/studio/tests/studio_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;
using project_store::VocalTrackDefinition;

TEST(InferenceDevice, BrandStringIsWhatTheProcessorReports) {
    const std::string model_name = cpuid_brand();
    ASSERT_FALSE(model_name.empty());
    ASSERT_TRUE(cpu_brand_string());
    EXPECT_EQ(device_text(*cpu_brand_string(), 1), model_name + "*1");
}

TEST(InferenceDevice, NvidiaSmiLinesAreReadAsThePartSays) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"NVIDIA GeForce RTX 4090, 24564\n", "NVIDIA GeForce RTX 4090 24GB"},
        {"  Tesla T4 ,+15360 \r\nsecond, 1\n", "Tesla T4 15GB"},
        {"Small, 511", "Small"},
        {"Half, 1536", "Half 2GB"},
        {"Big, 18446744073709551615", "Big 18014398509481983GB"}, // saturates before dividing
        {"No memory\n", std::nullopt},
        {"Name, 12.5", std::nullopt},
        {"Name, -1", std::nullopt},
        {"Name, 18446744073709551616", std::nullopt},
        {"\nName, 1024", std::nullopt}, // the first line is empty
        {"", std::nullopt},
    };
    for (const auto& [output, name] : cases) {
        SCOPED_TRACE(output);
        EXPECT_EQ(parse_nvidia_smi_output(output), name);
    }
}

class FakeNvidiaSmi : public StudioKit {
protected:
    // Puts a program "nvidia-smi" running `script` first on PATH (an empty
    // script: no such program at all); it records its arguments.
    void install(const std::string& script) {
        std::filesystem::create_directories(bin_);
        if (!script.empty()) {
            const std::filesystem::path program = bin_ / "nvidia-smi";
            test_support::write_file(
                program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n" + script + "\n");
            ::chmod(program.c_str(), 0755);
        }
    }
    std::string device(std::uint64_t threads, const char* provider = "cuda") {
        VocalTrackDefinition definition = one_note();
        definition.threads = threads;
        definition.timing_provider = provider;
        auto text = inference_device_for_section(definition, ModelSection::Timing);
        EXPECT_TRUE(text) << text.error().message;
        return text.value_or("");
    }

    std::filesystem::path bin_ = dir_ / "bin";
    test_support::ScopedEnv path_{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(FakeNvidiaSmi, CudaDevicesAreNamedByTheToolOrFallBack) {
    struct Case {
        const char* name;
        std::string script;
        std::string text;
    };
    const Case cases[] = {
        {"24576 MiB", "echo 'NVIDIA  RTX   A5000, 24576'", "NVIDIA RTX A5000 24GB*4"},
        {"300 MiB rounds to no gigabytes", "echo 'NAME, 300'", "NAME*4"},
        {"1536 MiB rounds half up", "echo 'NAME, 1536'", "NAME 2GB*4"},
        {"a failing tool", "echo 'NAME, 1536'; exit 3", "NVIDIA GPU*4"},
        {"output that is not UTF-8", "printf 'NA\\377ME, 1536\\n'", "NVIDIA GPU*4"},
        {"no program on PATH", "", "NVIDIA GPU*4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bin_);
        install(c.script);
        EXPECT_EQ(device(4), c.text);
    }
    install("echo 'NAME, 8192'");
    EXPECT_EQ(device(4), "NAME 8GB*4");
    EXPECT_EQ(test_support::read_file(bin_ / "args"),
              "--query-gpu=name,memory.total\n--format=csv,noheader,nounits\n--id=0\n");
}

// A tool that says more than one GPU's line could, or does not end in time,
// names no device: its answer is not read past a cap, nor waited for past
// the time limit (it is killed).
TEST_F(FakeNvidiaSmi, AToolThatTalksOnOrNeverEndsNamesNoDevice) {
    install("echo 'NAME, 1536'; head -c 1048576 /dev/zero | tr '\\0' x");
    EXPECT_EQ(device(4), "NVIDIA GPU*4");

    std::filesystem::remove_all(bin_);
    install("sleep 30; echo 'NAME, 1536'");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nvidia_smi_device_name(std::chrono::milliseconds(300)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // Output closed but the tool still running: not an answer either.
    std::filesystem::remove_all(bin_);
    install("echo 'NAME, 1536'; exec >&-; sleep 30");
    EXPECT_EQ(nvidia_smi_device_name(std::chrono::milliseconds(300)), std::nullopt);

    // In time, it is read as before.
    std::filesystem::remove_all(bin_);
    install("echo 'NAME, 1536'");
    EXPECT_EQ(nvidia_smi_device_name(std::chrono::milliseconds(10'000)), "NAME 2GB");
}

TEST_F(FakeNvidiaSmi, OtherProvidersUseTheirFixedNamesAndTheThreadCount) {
    install("echo 'NAME, 8192'");
    const std::string brand = cpuid_brand();
    const std::pair<const char*, std::string> cases[] = {
        {"cpu", brand + "*4"},
        {"openvino_cpu", brand + "*4"},
        {"rocm", "AMD GPU*4"},
        {"migraphx", "AMD GPU*4"},
        {"openvino_gpu", "OpenVINO GPU*4"},
        {"openvino_npu", "OpenVINO NPU*4"},
        {"openvino_auto", "OpenVINO AUTO (runtime-selected)*4"},
    };
    for (const auto& [provider, text] : cases) {
        EXPECT_EQ(device(4, provider), text) << provider;
    }
    EXPECT_EQ(device(0, "cpu"), brand + "*1");
    EXPECT_EQ(device(0, "cuda"), "NAME 8GB*1");

    VocalTrackDefinition misspelt = one_note();
    misspelt.provider = "CPU";
    auto refused = inference_device_for_section(misspelt, ModelSection::Pitch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unknown provider `CPU`");
}

} // namespace
} // namespace engine::studio
