// The device text of the studio's inference metrics: "{device name}*{threads}",
// e.g. "AMD Ryzen 9 7950X 16-Core Processor*4" or "NVIDIA GeForce RTX 4090 24GB*1".
//
// Nothing is cached: every call asks the processor, the runtime or
// `nvidia-smi` anew.
#pragma once

#include "engine/studio/studio_failure.h"

#include "project_store/track_definition.h"
#include "studio_protocol/inference_provider.h"
#include "studio_protocol/records.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace engine::studio {

// The x86 brand string (CPUID leaves 0x80000002..0x80000004), NULs and white
// space trimmed from both ends; none when the processor does not report it,
// or it is not UTF-8 or empty.
std::optional<std::string> cpu_brand_string();

// The first line of `nvidia-smi --query-gpu=name,memory.total
// --format=csv,noheader,nounits`: "NAME, MiB" -> "NAME {GB}GB", with
// GB = (MiB + 512) / 1024 (halves up), or "NAME" alone when that is 0. None
// when there is no line, no comma or no unsigned decimal MiB.
std::optional<std::string> parse_nvidia_smi_output(std::string_view output);

// The most of nvidia-smi's output read: its answer is one line of a GPU's
// name and memory.
inline constexpr std::size_t kNvidiaSmiOutputLimit = 64 * 1024;
// How long nvidia-smi may take to answer; a driver that does not answer in
// time names no device, as a missing tool does.
inline constexpr std::chrono::milliseconds kNvidiaSmiTimeLimit{10'000};

// Runs "nvidia-smi" found on PATH (an argument vector, no shell; its
// standard error discarded), waits for it and parses what it printed; none
// when it cannot start, fails, prints something else or more than
// kNvidiaSmiOutputLimit, or has not ended by `time_limit` (it is then
// killed).
std::optional<std::string> nvidia_smi_device_name(std::chrono::milliseconds time_limit = kNvidiaSmiTimeLimit);

// The device name of a provider before normalisation: the brand string for
// the CPU providers, nvidia-smi's for CUDA, else the runtime's device
// identifier, with the fixed fallbacks ("CPU", "NVIDIA GPU", "AMD GPU",
// "OpenVINO GPU", "OpenVINO NPU", "OpenVINO AUTO (runtime-selected)").
std::string device_name(studio_protocol::InferenceProvider provider);

// The name with white space runs collapsed to one blank and trimmed, an
// asterisk, and the definition's threads (1 for 0).
std::string device_text(std::string_view name, std::uint64_t threads);

// The device text of the section's provider for the definition; an unknown
// provider text fails as parse_provider does.
std::expected<std::string, StudioFailure>
inference_device_for_section(const project_store::VocalTrackDefinition& definition,
                             studio_protocol::ModelSection section);

} // namespace engine::studio
