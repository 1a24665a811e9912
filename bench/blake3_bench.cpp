// BLAKE3 throughput on 1 MiB inputs, one call and in 64 KiB updates.
#include "base/blake3.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The pattern repeats every 251 bytes, a prime, so it never lines up with BLAKE3's 1024-byte
// chunks: byte 1024 is 20, not 0 again.
std::string input(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

void BM_Blake3OneShot(benchmark::State& state) {
    const std::string data = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(base::blake3(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Blake3OneShot)->Arg(1 << 20)->Arg(1024)->Arg(64);

void BM_Blake3Streaming(benchmark::State& state) {
    const std::string data = input(1 << 20);
    for (auto _ : state) {
        // A new hasher for each pass, as a digest must cover this pass's bytes only; making it is
        // part of the time.
        base::Blake3Hasher hasher;
        // Each update reads a full 65536 bytes, so the size must stay a multiple of that: 1 MiB
        // gives 16 updates.
        for (std::size_t pos = 0; pos < data.size(); pos += 65536) {
            hasher.update(data.data() + pos, 65536);
        }
        benchmark::DoNotOptimize(hasher.finalize());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Blake3Streaming);

} // namespace
