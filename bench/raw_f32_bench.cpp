// Reading a raw mel file as `vocode` does: 18,000 frames of 100 values (3
// minutes of audio, 7.2 MB) from the page cache into floats, checked for
// non-finite values. The goal is at least 1 GB/s.
#include "engine/output/raw_f32.h"

#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kRawFrames = 18'000;
constexpr std::size_t kMelBins = 100;

void BM_ReadMelFile(benchmark::State& state) {
    const test_support::TempDir dir("raw-f32-bench");
    std::vector<float> values(kRawFrames * kMelBins);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = -5.0f + std::sin(static_cast<float>(i) * 0.001f);
    }
    const auto path = dir / "take.melspec";
    test_support::write_file(path, engine::output::encode_f32_le(values));

    for (auto _ : state) {
        auto read = engine::output::read_f32_le(path, "mel-spectrogram", values.size());
        if (!read || read->size() != values.size()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(read->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * sizeof(float)));
}
BENCHMARK(BM_ReadMelFile)->Unit(benchmark::kMillisecond);

} // namespace
