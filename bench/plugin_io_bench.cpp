// One plug-in score format call end to end: the package read from disk, a
// fresh runtime and context prepared (host kernel included), a small import
// run and its reply parsed and resolved. Goal: at most 30 ms a call.
#include "editor/im_export/plugin_io_adapter.h"
#include "editor/im_export/tests/plugin_packages.h"

#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_PluginFormatImportCall(benchmark::State& state) {
    state.counters["goal_ms"] = 30;
    test_support::TempDir dir{"velmora-plugin-io-bench"};
    const auto package = editor::im_export::testing::write_demo_format_package(dir / "fmt-demo");
    const editor::im_export::PluginIoFormat format{
        "fmt.demo.notes", "Demo notes", {"dn"}, "fmt.demo", package, "fmt.demo.notes", {}, true, true};
    const editor::im_export::PluginIoAdapter adapter(format);
    std::string text = "track|zephyron.alto\n";
    for (int i = 0; i < 32; ++i) {
        text += std::to_string(60 + i % 12) + "|" + std::to_string(i * 480) + "|" +
                std::to_string(i * 480 + 480) + "|la\n";
    }
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        auto imported = adapter.import_score(bytes, {});
        if (!imported) {
            state.SkipWithError(imported.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(imported->score.notes.data());
    }
}
BENCHMARK(BM_PluginFormatImportCall)->Unit(benchmark::kMillisecond);

} // namespace
