// The setup readiness the first-run wizard computes every frame, over five
// installed runtime builds and eight catalogue voice models of which only
// the last is complete (the others lack their vocoder file): goal at most
// 100 µs per call. Every call looks at the disk afresh; nothing is kept
// across frames.
#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"
#include "editor/setup/setup_readiness.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using editor::models::ModelPart;

// Builds the fixture on disk once, confirms that readiness sees it as intended, and only then
// starts timing.
void BM_SetupReadiness(benchmark::State& state) {
    test_support::TempDir root{"velmora-readiness-bench"};
    auto settings = editor::settings::AppSettings::defaults_for(1, root.path());
    const auto runtimes =
        *editor::runtime::parse_runtime_catalog(editor::runtime::builtin_runtime_catalog_text());
    for (const editor::runtime::RuntimeMetadata* entry : editor::runtime::host_runtimes(runtimes)) {
        const fs::path folder = fs::path(settings.runtime_directory) / entry->id;
        fs::create_directories(folder);
        // Placeholder text stands in for the library, as it does for the model files below; the
        // check before the loop fails if readiness doesn't accept them.
        test_support::write_file(folder / "libonnxruntime.so", "ELF");
        test_support::write_file(folder / "velmora-runtime.toml",
                                 editor::runtime::format_metadata(*entry, folder / "libonnxruntime.so"));
    }
    // The top-level keys have to come before the first [[models]] header, since in TOML any key
    // after it would belong to that model.
    std::string catalog = "format = 1\nlicenses = []\n";
    for (int i = 0; i < 8; ++i) {
        // For i = 2 this gives id "M2", version "1.0.2" and default = false. The info.toml written
        // below carries the same version.
        catalog += fmt::format("[[models]]\nid = \"M{0}\"\nname = \"Model {0}\"\nversion = \"1.0.{0}\"\n"
                               "archive_url = \"\"\nlicenses = []\ndefault = {1}\n",
                               i, i == 0 ? "true" : "false");
        const fs::path folder = fs::path(settings.models_directory) / fmt::format("M{}", i);
        fs::create_directories(folder);
        test_support::write_file(folder / "info.toml",
                                 fmt::format("name = \"m\"\nversion = \"1.0.{}\"\n", i));
        for (const ModelPart part : editor::models::kModelParts) {
            // Models 0 to 6 get every part except Wave, and model 7 gets them all. M0 is the one
            // marked default, so the expected answer is not simply the default entry.
            if (part != ModelPart::Wave || i == 7) {
                test_support::write_file(folder / editor::models::model_part_file_name(part), "onnx");
            }
        }
    }
    const auto voices = *editor::models::parse_model_catalog(catalog);
    const editor::setup::SetupReadiness ready = editor::setup::readiness(settings, runtimes, voices);
    // Without this check, a broken fixture could make readiness give a different answer and the
    // benchmark would time the wrong case unnoticed.
    if (!ready.runtime_library || ready.model_path != fs::path(settings.models_directory) / "M7") {
        state.SkipWithError("the fixture is not what the benchmark measures");
        return;
    }
    // The goal is in milliseconds, so 0.1 is 100 µs, while the benchmark's own time is shown in
    // microseconds.
    state.counters["goal_ms"] = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::setup::readiness(settings, runtimes, voices));
    }
}
BENCHMARK(BM_SetupReadiness)->Unit(benchmark::kMicrosecond);

} // namespace
