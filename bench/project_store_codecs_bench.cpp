// Codecs of the project store: FLAC encoding and decoding of a three-minute
// 48 kHz mono stem (goal: encoding at least 200x real time, and within 1.5
// times `flac -5` on the same audio), the stage cache's zstd float arrays of
// 10 MB (goal: within 1.3 times `zstd -b3` on the same bytes, both ways), and
// through a project file (goal: reading at least 200 MB/s), and the
// fingerprint of a 500 MB voice-model bundle with an empty hash cache (cold)
// and a filled one (warm).
//
// Goals are stated as counters: `goal_ms` bounds the median time per
// iteration, `goal_min_MBps` the bytes per second, `goal_max_ratio` the
// `ratio` of our time to the tool's.
#include "project_store/array_codec.h"
#include "project_store/flac_codec.h"
#include "project_store/project_store.h"
#include "project_store/wav.h"
#include "test_support/temp_dir.h"

#include "bench/tool_time.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
constexpr double kStemSeconds = 180.0;

// Something like a sung line: a gliding fundamental with harmonics, a slow
// vibrato, phrase pauses and a little noise.
std::vector<float> stem() {
    const std::size_t n = static_cast<std::size_t>(kStemSeconds * kRate);
    std::vector<float> samples(n);
    std::mt19937 noise(7);
    std::normal_distribution<float> hiss(0.0f, 0.002f);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f0 =
            220.0 * std::pow(2.0, std::sin(t * 0.3) * 0.5) * (1.0 + 0.01 * std::sin(t * 2 * M_PI * 5.5));
        phase += 2 * M_PI * f0 / kRate;
        const double envelope = std::fmod(t, 4.0) < 3.4 ? 0.5 : 0.0;
        const double voice = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
        samples[i] = static_cast<float>(envelope * voice * 0.5) + hiss(noise);
    }
    return samples;
}

const std::vector<float>& stem_samples() {
    static const std::vector<float> samples = stem();
    return samples;
}

// A path in a folder removed when the program ends.
fs::path scratch(const std::string& name) {
    static const test_support::TempDir dir("codecs-bench");
    return dir.path() / name;
}

// Seconds per iteration so far, for the ratios against the tools.
double seconds_per_iteration(std::chrono::steady_clock::duration total, const benchmark::State& state) {
    return std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

void BM_FlacEncodeStem(benchmark::State& state) {
    const auto& samples = stem_samples();
    std::size_t bytes = 0;
    std::chrono::steady_clock::duration ours{};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto flac = project_store::encode_flac(samples, kRate, 1);
        ours += std::chrono::steady_clock::now() - started;
        if (!flac) {
            state.SkipWithError(flac.error().message().c_str());
            return;
        }
        bytes = flac->size();
        benchmark::DoNotOptimize(flac->data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kStemSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["flac_bytes"] = static_cast<double>(bytes);
    // The anchor: the tool at the same level on the same audio as 16-bit WAV.
    const fs::path wav = scratch("stem.wav");
    if (!project_store::write_pcm_wav(wav, samples, 1)) {
        state.SkipWithError("cannot write the anchor's WAV");
        return;
    }
    const double tool = bench::tool_seconds({"flac", "-5", "--force", "--silent",
                                             "--output-name=" + scratch("stem.flac").string(), wav.string()});
    state.counters["tool_ms"] = tool * 1e3;
    state.counters["ratio"] = seconds_per_iteration(ours, state) / tool;
    state.counters["goal_max_ratio"] = 1.5;
}
BENCHMARK(BM_FlacEncodeStem)->Unit(benchmark::kMillisecond);

void BM_FlacDecodeStem(benchmark::State& state) {
    const auto flac = project_store::encode_flac(stem_samples(), kRate, 1).value();
    for (auto _ : state) {
        auto decoded = project_store::decode_flac(flac);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->samples.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kStemSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlacDecodeStem)->Unit(benchmark::kMillisecond);

// 10 MB of floats: a mel-spectrogram-like array of slowly varying values.
std::vector<float> mel_array() {
    std::vector<float> values(10'000'000 / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t frame = i / 128;
        const std::size_t bin = i % 128;
        values[i] =
            -4.0f + 3.0f * std::sin(static_cast<float>(frame) * 0.01f + static_cast<float>(bin) * 0.05f);
    }
    return values;
}

// The tool's in-memory speeds at level 3 on the array's bytes, in MB/s:
// compression and decompression, from the last result line of `zstd -b3`.
// NaN when the tool is missing or says something else.
struct ToolSpeeds {
    double encode = std::numeric_limits<double>::quiet_NaN();
    double decode = std::numeric_limits<double>::quiet_NaN();
};

const ToolSpeeds& zstd_tool_speeds() {
    static const ToolSpeeds speeds = [] {
        const std::vector<float> values = mel_array();
        const fs::path raw = scratch("mel.f32");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(float)));
        const test_support::RunResult result = test_support::run({"zstd", "-b3", "-i3", raw.string()});
        ToolSpeeds found;
        const std::string text = result.out + result.err;
        const std::regex line(R"(([0-9.]+) MB/s,\s+([0-9.]+) MB/s)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
             ++it) {
            found.encode = std::stod((*it)[1]);
            found.decode = std::stod((*it)[2]);
        }
        return found;
    }();
    return speeds;
}

// Our time against the tool's for the same bytes: the ratio of speeds.
void report_zstd_ratio(benchmark::State& state, std::chrono::steady_clock::duration ours, double bytes,
                       double tool_mbps) {
    const double our_mbps = bytes / 1e6 / seconds_per_iteration(ours, state);
    state.counters["tool_MBps"] = tool_mbps;
    state.counters["ratio"] = tool_mbps / our_mbps;
    state.counters["goal_max_ratio"] = 1.3;
}

void BM_ZstdArrayEncode(benchmark::State& state) {
    const auto values = mel_array();
    std::chrono::steady_clock::duration ours{};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto payload = project_store::encode_f32_zstd(values);
        ours += std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(payload->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 4));
    report_zstd_ratio(state, ours, static_cast<double>(values.size() * 4), zstd_tool_speeds().encode);
}
BENCHMARK(BM_ZstdArrayEncode)->Unit(benchmark::kMillisecond);

void BM_ZstdArrayDecode(benchmark::State& state) {
    const auto values = mel_array();
    const auto payload = project_store::encode_f32_zstd(values).value();
    std::chrono::steady_clock::duration ours{};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto decoded = project_store::decode_f32_zstd(payload);
        ours += std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(decoded->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 4));
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
    report_zstd_ratio(state, ours, static_cast<double>(values.size() * 4), zstd_tool_speeds().decode);
}
BENCHMARK(BM_ZstdArrayDecode)->Unit(benchmark::kMillisecond);

// Through a project file: encode, upsert and read back the row; then read
// and decode it.
void BM_StageCacheArrayWrite(benchmark::State& state) {
    const auto values = mel_array();
    auto store = project_store::ProjectStore::open(scratch("write.velmora")).value();
    const std::vector<std::uint64_t> shape = {values.size() / 128, 128};
    for (auto _ : state) {
        auto row =
            store.put_f32_cache("voice-1", "mel", "mel:bench", "quillstone", false, "()", shape, values);
        if (!row) {
            state.SkipWithError(row.error().message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 4));
}
BENCHMARK(BM_StageCacheArrayWrite)->Unit(benchmark::kMillisecond);

void BM_StageCacheArrayRead(benchmark::State& state) {
    const auto values = mel_array();
    auto store = project_store::ProjectStore::open(scratch("read.velmora")).value();
    const std::vector<std::uint64_t> shape = {values.size()};
    const auto row =
        store.put_f32_cache("voice-1", "mel", "mel:bench", "quillstone", false, "()", shape, values).value();
    for (auto _ : state) {
        auto decoded = store.decode_f32_cache(row.artifact_id);
        if (!decoded) {
            state.SkipWithError(decoded.error().message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 4));
    state.counters["goal_min_MBps"] = 200;
}
BENCHMARK(BM_StageCacheArrayRead)->Unit(benchmark::kMillisecond);

// Five model files and an info.toml, 500 MB in all, made once.
const fs::path& bundle() {
    static const fs::path dir = [] {
        const fs::path d = scratch("bundle");
        fs::create_directories(d);
        const std::size_t sizes[] = {150'000'000, 120'000'000, 100'000'000, 80'000'000, 50'000'000};
        const char* names[] = {"v.bin", "s.bin", "p.bin", "t.bin", "extra/vocoder.bin"};
        std::vector<char> block(1 << 20);
        std::mt19937 random(1);
        for (char& c : block) {
            c = static_cast<char>(random());
        }
        for (int f = 0; f < 5; ++f) {
            fs::create_directories((d / names[f]).parent_path());
            std::ofstream out(d / names[f], std::ios::binary);
            for (std::size_t written = 0; written < sizes[f]; written += block.size()) {
                block[0] = static_cast<char>(written >> 20); // no two blocks alike
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min(block.size(), sizes[f] - written)));
            }
        }
        std::ofstream(d / "info.toml") << "name = \"bench\"\n";
        return d;
    }();
    return dir;
}

void BM_FingerprintBundleCold(benchmark::State& state) {
    const fs::path& dir = bundle();
    for (auto _ : state) {
        // An empty hash cache: every file is read and hashed.
        auto store = project_store::ProjectStore::open_in_memory().value();
        auto fingerprint = store.fingerprint_singer_bundle(dir);
        if (!fingerprint) {
            state.SkipWithError(fingerprint.error().message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 500'000'000LL));
}
BENCHMARK(BM_FingerprintBundleCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FingerprintBundleWarm(benchmark::State& state) {
    const fs::path& dir = bundle();
    auto store = project_store::ProjectStore::open_in_memory().value();
    (void)store.fingerprint_singer_bundle(dir);
    for (auto _ : state) {
        auto fingerprint = store.fingerprint_singer_bundle(dir);
        if (!fingerprint) {
            state.SkipWithError(fingerprint.error().message().c_str());
            return;
        }
    }
}
BENCHMARK(BM_FingerprintBundleWarm)->Unit(benchmark::kMicrosecond);

} // namespace
