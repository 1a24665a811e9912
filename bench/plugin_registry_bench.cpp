// The plug-in registry: a cache hit (goal: under 1 microsecond) and a fresh
// build of ten enabled packages, each described in its own script
// environment (goal: under 200 ms).
#include "base/sha256.h"
#include "editor/plugins/store/plugin_registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A data directory whose plugins folder holds ten enabled packages with
// digests, one guest file each.
editor::AppPaths ten_packages() {
    static const editor::AppPaths paths = [] {
        std::string pattern = (fs::temp_directory_path() / "velmora-registry-bench-XXXXXX").string();
        editor::AppPaths made;
        made.data_dir = ::mkdtemp(pattern.data());
        for (int i = 0; i < 10; ++i) {
            const std::string id = "bench.pkg" + std::to_string(i);
            const fs::path dir = made.data_dir / "plugins" / id;
            fs::create_directories(dir);
            const std::string bundle = "plugin({id: \"" + id + "\", role: \"importer\"});\n";
            write(dir / "plugin.iife.js", bundle);
            write(dir / "table.bin", std::string(4096, 't'));
            write(dir / "plugin.toml",
                  "id = \"" + id + "\"\nrole = \"importer\"\nenabled_by_default = true\nsha256 = \"" +
                      base::hex_sha256(bundle) + "\"\n[fs]\n\"table.bin\" = \"table.bin\"\n");
        }
        return made;
    }();
    return paths;
}

void BM_RegistryCacheHit(benchmark::State& state) {
    state.counters["goal_ms"] = 0.001;
    const editor::AppPaths paths = ten_packages();
    editor::plugins::load_registry(paths);
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::plugins::load_registry(paths));
    }
}
BENCHMARK(BM_RegistryCacheHit);

void BM_RegistryBuildTenPackages(benchmark::State& state) {
    state.counters["goal_ms"] = 200;
    const editor::AppPaths paths = ten_packages();
    for (auto _ : state) {
        auto registry = editor::plugins::load_registry_uncached(paths);
        if (registry->records.size() != 10) {
            state.SkipWithError("a package did not load");
        }
        benchmark::DoNotOptimize(registry);
    }
}
BENCHMARK(BM_RegistryBuildTenPackages)->Unit(benchmark::kMillisecond);

} // namespace
