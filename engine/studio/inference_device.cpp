/*
 * Turns the provider of a model section into a text that names its hardware and thread count. The
 * provider picks the source: the processor's brand string, the nvidia-smi tool or the ONNX
 * runtime, with a fixed text when these give nothing. Not learning a name is therefore no error;
 * only provider text that cannot be parsed is. The name is then reduced to single blanks and
 * joined to the thread count. No state is kept, so a CUDA name can cost a child process per call.
 */
#include "engine/studio/inference_device.h"

#include "engine/onnx/session.h"
#include "engine/studio/section_loading.h"

#include "base/child_process.h"
#include "base/descriptor_io.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace engine::studio {

using studio_protocol::InferenceProvider;

namespace {

// Strips NULs at the ends only; one in the middle stays. An input of nothing but NULs becomes
// empty.
std::string_view without_nuls(std::string_view text) {
    while (!text.empty() && text.front() == '\0') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    return text;
}

// Standard output of `argv` run without a shell and waited for; none when it
// cannot start, does not exit with status 0, prints more than `max_bytes` or
// has not ended by `time_limit` (it is then killed). The child's standard
// error would land in the engine's JSON log lines: it goes to /dev/null.
std::optional<std::string> run_for_output(const std::vector<std::string>& argv, std::size_t max_bytes,
                                          std::chrono::milliseconds time_limit) {
    // One deadline serves both the reading and the wait, so the two together stay within
    // `time_limit` rather than each getting the whole of it.
    const base::MonotonicInstant deadline = base::MonotonicClock::now() + time_limit;
    auto child = base::ChildProcess::spawn(argv, base::current_environment(),
                                           {base::Stdio::Null, base::Stdio::Pipe, base::Stdio::Null});
    if (!child) {
        return std::nullopt;
    }
    const base::UniqueFd out = child->take_stdout();
    // The pipe is read before the wait: a child blocked on a full pipe would never get to exit.
    auto output = base::read_all_before(out.get(), deadline, max_bytes);
    // A child that has not ended by the deadline, or whose answer was cut
    // short, is killed and reaped when `child` goes.
    if (!output || output->size() > max_bytes) {
        return std::nullopt;
    }
    const auto status = child->wait_until(deadline);
    // Tells apart a failed wait, no status by the deadline, an end other than a normal exit, and a
    // nonzero exit code.
    if (!status || !*status || !(*status)->exited() || (*status)->code() != 0) {
        return std::nullopt;
    }
    return std::move(*output);
}

} // namespace

std::optional<std::string> cpu_brand_string() {
#if defined(__x86_64__) || defined(__i386__)
    // Asks for the highest extended leaf first, since the three leaves read below end at
    // 0x80000004.
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) {
        return std::nullopt;
    }
    char brand[48];
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4] = {0, 0, 0, 0};
        __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        // Each leaf yields four registers of 4 bytes, so leaf 1 fills bytes 16 to 31 and the three
        // fill all 48.
        std::memcpy(brand + leaf * 16, regs, sizeof regs);
    }
    // The NULs go first, because blanks in front of the padding are at the end only once it is
    // gone.
    const std::string_view text = base::trim_white_space(without_nuls(std::string_view(brand, sizeof brand)));
    if (text.empty() || !base::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return std::string(text);
#else
    return std::nullopt;
#endif
}

std::optional<std::string> parse_nvidia_smi_output(std::string_view output) {
    if (output.empty()) {
        return std::nullopt;
    }
    // Without a newline `find` gives npos and the whole output is the line.
    std::string_view line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = base::trim_white_space(line.substr(0, comma));
    const auto mib = base::parse_integer<std::uint64_t>(base::trim_white_space(line.substr(comma + 1)));
    if (!mib) {
        return std::nullopt;
    }
    // Adding 512 rounds to the nearest: 24564 gives 25076 / 1024 = 24, while 511 gives 0 and
    // leaves the name alone. Saturation keeps a huge value from wrapping to a small one.
    const std::uint64_t gigabytes = base::saturating_add<std::uint64_t>(*mib, 512) / 1024;
    if (gigabytes == 0) {
        return std::string(name);
    }
    return fmt::format("{} {}GB", name, gigabytes);
}

std::optional<std::string> nvidia_smi_device_name(std::chrono::milliseconds time_limit) {
    auto output = run_for_output(
        {"nvidia-smi", "--query-gpu=name,memory.total", "--format=csv,noheader,nounits", "--id=0"},
        kNvidiaSmiOutputLimit, time_limit);
    if (!output || !base::is_valid_utf8(*output)) {
        return std::nullopt;
    }
    return parse_nvidia_smi_output(*output);
}

std::string device_name(InferenceProvider provider) {
    switch (provider) {
    case InferenceProvider::Cpu:
    case InferenceProvider::OpenVinoCpu:
        if (auto brand = cpu_brand_string()) {
            return std::move(*brand);
        }
        return onnx::ort_device_identifier(provider).value_or("CPU");
    case InferenceProvider::Cuda:
        // This can block for up to kNvidiaSmiTimeLimit before the runtime is asked.
        if (auto name = nvidia_smi_device_name()) {
            return std::move(*name);
        }
        return onnx::ort_device_identifier(provider).value_or("NVIDIA GPU");
    case InferenceProvider::Rocm:
    case InferenceProvider::MigraphX:
        return onnx::ort_device_identifier(provider).value_or("AMD GPU");
    case InferenceProvider::OpenVinoGpu:
        return onnx::ort_device_identifier(provider).value_or("OpenVINO GPU");
    case InferenceProvider::OpenVinoNpu:
        return onnx::ort_device_identifier(provider).value_or("OpenVINO NPU");
    case InferenceProvider::OpenVinoAuto:
        return "OpenVINO AUTO (runtime-selected)";
    }
    // Reached only by a value outside the enumerators above, since each case returns.
    return "CPU";
}

std::string device_text(std::string_view name, std::uint64_t threads) {
    std::string out;
    // Joining the words again makes "  A   B " with 4 threads into "A B*4".
    for (std::string_view word : base::split_words(name)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += word;
    }
    return fmt::format("{}*{}", out, threads == 0 ? 1 : threads);
}

std::expected<std::string, StudioFailure>
inference_device_for_section(const project_store::VocalTrackDefinition& definition,
                             studio_protocol::ModelSection section) {
    auto provider = parse_provider(section_provider_text(definition, section));
    if (!provider) {
        return std::unexpected(std::move(provider.error()));
    }
    return device_text(device_name(*provider), definition.threads);
}

} // namespace engine::studio
