// Cost of logging one event: the file sink alone (format the JSON line, strip
// symbols, compress one zstd frame, append it under the mutex and flock), and
// a whole installed emit with standard error sent to /dev/null.
#include "logging/compressed_log_file.h"
#include "logging/json_line.h"
#include "logging/process_logging.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace logging;

// Removed when the program ends.
const fs::path& scratch_dir() {
    static const test_support::TempDir dir("logging-bench");
    return dir.path();
}

void BM_FileSinkEvent(benchmark::State& state) {
    static const std::shared_ptr<CompressedLogFile> file =
        *CompressedLogFile::open(scratch_dir() / "sink.log.zst");
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const Field fields[] = {{"job", 7}, {"stage", "pitch"}, {"frames", frames++}, {"elapsed_ms", 12.5}};
        const Event event{Level::Info, "quillstone::studio", "stage finished \u2713", fields};
        LogWriter writer(file);
        writer.write(format_json_line(event, {}, {}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileSinkEvent)->Threads(1)->Threads(2)->UseRealTime();

void BM_EmitEvent(benchmark::State& state) {
    static const bool installed = [] {
        setenv("VELMORA_LOG", "quillstone=info", 1);
        return init_process_logging("quillstone", scratch_dir() / "data", true).has_value();
    }();
    if (!installed) {
        state.SkipWithError("logging could not be installed");
        return;
    }
    // Standard error goes to /dev/null while the benchmark runs.
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        emit(Level::Info, "quillstone::studio", "stage finished \u2713",
             {{"job", 7}, {"stage", "pitch"}, {"frames", frames++}, {"elapsed_ms", 12.5}});
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(null);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitEvent)->UseRealTime();

} // namespace
