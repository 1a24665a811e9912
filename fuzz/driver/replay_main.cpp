// The replay driver of the test build: runs every file of each named target's
// seed corpus through the target, then a fixed number of deterministic
// mutations of each (byte_mutator.h). A fault stops the process as it would
// stop a libFuzzer run; the input that caused it is first written to
// "fuzz-failure-TARGET" in the working folder.
//
//   velmora_fuzz_replay [--mutations N] CORPUS_ROOT TARGET...
//
// The seeds of TARGET are the files of CORPUS_ROOT/TARGET and its subfolders
// (its regression inputs in regression/); a target without any fails the run.
#include "fuzz/driver/byte_mutator.h"
#include "fuzz/fuzz_targets.h"

#include "base/read_file.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// Set by the sanitizers' runtime when it is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

struct ReplayTarget {
    std::string_view name;
    int (*run)(const std::uint8_t*, std::size_t);
};

constexpr std::array kReplayTargets = {
    ReplayTarget{"f0fx_preset", fuzz_f0fx_preset},
    ReplayTarget{"flac", fuzz_flac},
    ReplayTarget{"fluent", fuzz_fluent},
    ReplayTarget{"json_text", fuzz_json_text},
    ReplayTarget{"label_text", fuzz_label_text},
    ReplayTarget{"legacy_json_score", fuzz_legacy_json_score},
    ReplayTarget{"model_archive", fuzz_model_archive},
    ReplayTarget{"model_catalog", fuzz_model_catalog},
    ReplayTarget{"musicxml", fuzz_musicxml},
    ReplayTarget{"object_notation", fuzz_object_notation},
    ReplayTarget{"onnx_model", fuzz_onnx_model},
    ReplayTarget{"plugin_manifest", fuzz_plugin_manifest},
    ReplayTarget{"plugin_response", fuzz_plugin_response},
    ReplayTarget{"plugin_state", fuzz_plugin_state},
    ReplayTarget{"runtime_archive", fuzz_runtime_archive},
    ReplayTarget{"runtime_catalog", fuzz_runtime_catalog},
    ReplayTarget{"runtime_record", fuzz_runtime_record},
    ReplayTarget{"score_text", fuzz_score_text},
    ReplayTarget{"settings_text", fuzz_settings_text},
    ReplayTarget{"smf", fuzz_smf},
    ReplayTarget{"stage_array", fuzz_stage_array},
    ReplayTarget{"studio_frames", fuzz_studio_frames},
    ReplayTarget{"studio_payload", fuzz_studio_payload},
    ReplayTarget{"track_definition", fuzz_track_definition},
    ReplayTarget{"voice_info", fuzz_voice_info},
    ReplayTarget{"wav", fuzz_wav},
};

// The input being run and where to keep it should the run die: read by the
// failure handler, which may only make system calls.
struct CurrentInput {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::string failure_path;
    std::string failure_note;
};
CurrentInput g_current_input;

void keep_failing_input() {
    const CurrentInput& input = g_current_input;
    if (input.data == nullptr) {
        return;
    }
    int fd = ::open(input.failure_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < input.size) {
            ssize_t n = ::write(fd, input.data + done, input.size - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    (void)!::write(STDERR_FILENO, input.failure_note.data(), input.failure_note.size());
}

void on_abort(int signal_number) {
    keep_failing_input();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void run_input(const ReplayTarget& target, std::span<const std::uint8_t> bytes) {
    g_current_input.data = bytes.data();
    g_current_input.size = bytes.size();
    target.run(bytes.data(), bytes.size());
    g_current_input.data = nullptr;
}

// A seed input is a few kilobytes; none is larger than a fuzz input may be.
constexpr base::FileLimit kSeedLimit{64 * 1024 * 1024, "a fuzz seed"};

// Replays one target's corpus; false when it has none.
bool replay_target(const ReplayTarget& target, const std::filesystem::path& corpus, std::uint64_t mutations) {
    std::vector<std::filesystem::path> seeds;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus, error)) {
        if (entry.is_regular_file()) {
            seeds.push_back(entry.path());
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "%.*s: no seed inputs in %s\n", static_cast<int>(target.name.size()),
                     target.name.data(), corpus.c_str());
        return false;
    }
    std::sort(seeds.begin(), seeds.end());
    g_current_input.failure_path =
        (std::filesystem::current_path() / ("fuzz-failure-" + std::string(target.name))).string();
    std::uint64_t runs = 0;
    for (std::size_t file = 0; file < seeds.size(); ++file) {
        auto text = base::read_file(seeds[file], kSeedLimit);
        if (!text) {
            std::fprintf(stderr, "%s: %s\n", seeds[file].c_str(), text.error().message.c_str());
            return false;
        }
        std::span<const std::uint8_t> seed(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        g_current_input.failure_note = "fuzz: " + std::string(target.name) + " failed on " +
                                       seeds[file].string() + "; input kept as " +
                                       g_current_input.failure_path + "\n";
        run_input(target, seed);
        ++runs;
        for (std::uint64_t i = 0; i < mutations; ++i) {
            std::vector<std::uint8_t> mutated = fuzz::mutate(seed, file * mutations + i);
            g_current_input.failure_note = "fuzz: " + std::string(target.name) + " failed on mutation " +
                                           std::to_string(i) + " of " + seeds[file].string() +
                                           "; input kept as " + g_current_input.failure_path + "\n";
            run_input(target, mutated);
            ++runs;
        }
    }
    std::printf("%.*s: %zu seeds, %llu runs\n", static_cast<int>(target.name.size()), target.name.data(),
                seeds.size(), static_cast<unsigned long long>(runs));
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: velmora_fuzz_replay [--mutations N] CORPUS_ROOT TARGET...\ntargets:");
    for (const ReplayTarget& target : kReplayTargets) {
        std::fprintf(stderr, " %.*s", static_cast<int>(target.name.size()), target.name.data());
    }
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::uint64_t mutations = 0;
    if (args.size() >= 2 && args[0] == "--mutations") {
        const std::string count(args[1]);
        char* end = nullptr;
        mutations = std::strtoull(count.c_str(), &end, 10);
        if (count.empty() || *end != '\0') {
            return usage();
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) {
        return usage();
    }
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(keep_failing_input);
    }
    std::signal(SIGABRT, on_abort);
    const std::filesystem::path root(args[0]);
    bool all_ran = true;
    for (std::string_view name : std::span(args).subspan(1)) {
        auto target = std::find_if(kReplayTargets.begin(), kReplayTargets.end(),
                                   [&](const ReplayTarget& t) { return t.name == name; });
        if (target == kReplayTargets.end()) {
            return usage();
        }
        all_ran = replay_target(*target, root / name, mutations) && all_ran;
    }
    return all_ran ? 0 : 1;
}
