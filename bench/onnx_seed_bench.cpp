// Rewriting 64 MB models. Seeding a pitch model: reading the file, scanning
// and seeding it in place, and both; the goal is 50 ms beyond the read with at
// most one extra copy of the model in memory. Specialising a vocoder for
// OpenVINO, written to a copy flushed to disk under its name: the goal is
// 150 ms with no buffer of the model's size, the source being mapped (its
// pages are the kernel's cache of the file) and the copy written from the
// mapping and the few rewritten fields. `extra_copies` reports the peak of
// the bytes allocated meanwhile (from the heap: a mapping is not counted),
// in model sizes. Reusing a copy, as every later load does, checks it in
// place (mapped) without a buffer of its size either.
//
// A resident seeded pitch model makes its session afresh from the seeded bytes
// before every prediction but the first (the only way back to the seed's
// start): the cost one F0 stage pays, for the tiny voice's p.bin and for
// generated pitch models with 16 and 64 MB of weights.
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/protobuf.h"
#include "engine/onnx/runtime.h"
#include "engine/onnx/seeded_pitch.h"
#include "engine/onnx/session.h"

#include "base/read_file.h"
#include "test_support/allocation_count.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using engine::onnx::append_length_field;
namespace allocation_count = test_support::allocation_count;

std::string field(int number, std::string_view payload) {
    std::string out;
    append_length_field(out, static_cast<std::uint8_t>(number), payload);
    return out;
}

// A pitch-model-like file of about 64 MB: a graph of 2,000 nodes, three of them
// random, and one 64 MB weight.
std::string big_model() {
    using namespace std::string_literals;
    const std::string scale_attribute = field(1, "scale") + "\x15\x00\x00\x00\x3f\xa0\x01\x01"s;
    std::string graph;
    for (int i = 0; i < 2000; ++i) {
        const std::string op = i % 700 == 5 ? "RandomNormalLike" : "Identity";
        std::string node = field(1, fmt::format("t{}", i));
        node += field(2, fmt::format("t{}", i + 1));
        node += field(3, fmt::format("node{}", i));
        node += field(4, op);
        node += field(5, scale_attribute);
        graph += field(1, node);
    }
    std::string weight(64u << 20, '\0');
    for (std::size_t i = 0; i < weight.size(); i += 4096) {
        weight[i] = static_cast<char>(i >> 12);
    }
    std::string tensor = "\x08\x80\x80\x04\x10\x01"s; // dims [65536], FLOAT
    tensor += field(9, weight);
    tensor += field(8, "weight");
    graph += field(5, tensor);
    graph += field(2, "pitch");
    std::string model = "\x08\x08"s; // ir_version 8
    model += field(7, graph);
    model += "\x42\x02\x10\x11"s; // opset 17
    return model;
}

// A vocoder-like file of about 64 MB: a linear Resize with three scales, an
// output squeeze of one input, and one 64 MB weight.
std::string big_vocoder() {
    using namespace std::string_literals;
    std::string graph;
    std::string resize = field(1, "frame_f0") + field(1, "") + field(1, "scales") + field(2, "wide_f0");
    resize += field(3, "f0_resize") + field(4, "Resize");
    resize += field(5, field(1, "mode") + field(4, "linear") + "\xa0\x01\x03"s);
    graph += field(1, resize);
    graph +=
        field(1, field(1, "wide_f0") + field(2, "output") + field(3, "output_squeeze") + field(4, "Squeeze"));
    std::string scales = "\x08\x03\x10\x01"s;
    scales += field(9, "\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00\x00\x40"s);
    scales += field(8, "scales");
    graph += field(5, scales);
    std::string weight(64u << 20, '\0');
    for (std::size_t i = 0; i < weight.size(); i += 4096) {
        weight[i] = static_cast<char>(i >> 12);
    }
    graph += field(5, "\x08\x80\x80\x04\x10\x01"s + field(9, weight) + field(8, "weight"));
    graph += field(2, "vocoder");
    return "\x08\x08"s + field(7, graph) + "\x42\x02\x10\x11"s;
}

struct ModelFile {
    std::string bytes = big_model();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / fmt::format("seed-bench-{}.bin", getpid());
    ModelFile() {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~ModelFile() { std::filesystem::remove(path); }
};

ModelFile& model_file() {
    static ModelFile file;
    return file;
}

void BM_ReadModel(benchmark::State& state) {
    const ModelFile& file = model_file();
    for (auto _ : state) {
        auto bytes = base::read_file(file.path, engine::onnx::kModelFileLimit, 4096);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

void BM_ScanAndSeed(benchmark::State& state) {
    const ModelFile& file = model_file();
    double extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string model;
        model.reserve(file.bytes.size() + 4096);
        model = file.bytes;
        const std::size_t before = allocation_count::bytes_held();
        allocation_count::reset_peak();
        state.ResumeTiming();
        auto seeded = engine::onnx::seed_random_nodes(model, 7);
        benchmark::DoNotOptimize(seeded);
        benchmark::DoNotOptimize(model.data());
        extra = static_cast<double>(allocation_count::peak_bytes_held() - before) /
                static_cast<double>(file.bytes.size());
    }
    state.counters["extra_copies"] = extra;
    state.counters["model_mb"] = static_cast<double>(file.bytes.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}
BENCHMARK(BM_ScanAndSeed)->Unit(benchmark::kMillisecond);

void BM_ReadScanAndSeed(benchmark::State& state) {
    const ModelFile& file = model_file();
    for (auto _ : state) {
        auto bytes = base::read_file(file.path, engine::onnx::kModelFileLimit, 4096);
        auto seeded = engine::onnx::seed_random_nodes(*bytes, 7);
        benchmark::DoNotOptimize(seeded);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}
BENCHMARK(BM_ReadScanAndSeed)->Unit(benchmark::kMillisecond);

// Flushes a file's dirty pages to disk, so that the timed writes are not
// held back by the source this benchmark wrote before them.
void flush_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

// Argument 0: the copy made on first use (no copy there yet: the previous
// iteration's copy is deleted between the timings, which leaves the next
// iteration's reads and writes as fast as in case 1); 1: a copy there
// already replaced (a source that changed), where the kernel frees the old
// 64 MB file at the rename. The time is all a caller waits for: reading, the
// rewrite, writing and flushing the copy, the rename and the folder's flush.
//
// On a virtual machine whose host takes back the guest's free memory, the
// first write to such memory costs a fault in the host, up to about a second
// per 64 MB. The source's pages are in the cache already (written and
// flushed before the timings); what each call writes afresh is the copy's
// new page cache, 64 MB. The fault strikes single iterations at random, as
// it would any code writing that much memory, and one of them moves the mean
// far from the typical iteration; so the median, the slowest iteration and
// the count of iterations over 300 ms (twice the goal) are reported beside
// it. In case 1 about half of the typical time is the rename, where the
// kernel frees the old copy's cached pages.
void BM_SpecializeVocoder(benchmark::State& state) {
    const bool replacing = state.range(0) == 1;
    state.SetLabel(replacing ? "replacing a copy" : "first use");
    const std::string bytes = big_vocoder();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / fmt::format("openvino-bench-{}", getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path source = dir / "v.bin";
    const std::filesystem::path copy = dir / "openvino" / "v.bin";
    std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    flush_file(source);
    double extra = 0;
    std::vector<double> times_ms;
    for (auto _ : state) {
        state.PauseTiming();
        if (!replacing) {
            std::filesystem::remove(copy);
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::size_t before = allocation_count::bytes_held();
        allocation_count::reset_peak();
        auto made = engine::onnx::specialize_openvino_model(source, copy, "v.bin");
        if (!made) {
            state.SkipWithError(made.error().message().c_str());
            break;
        }
        extra = static_cast<double>(allocation_count::peak_bytes_held() - before) /
                static_cast<double>(bytes.size());
        times_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (!times_ms.empty()) {
        std::sort(times_ms.begin(), times_ms.end());
        state.counters["median_ms"] = times_ms[times_ms.size() / 2];
        state.counters["slowest_ms"] = times_ms.back();
        state.counters["over_300ms"] =
            static_cast<double>(times_ms.end() - std::upper_bound(times_ms.begin(), times_ms.end(), 300.0));
    }
    state.counters["extra_copies"] = extra;
    state.counters["model_mb"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["goal_ms"] = 150;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SpecializeVocoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A load that finds its copy made from the source as it is now: the copy is
// checked (its nodes looked at) and handed out.
void BM_ReuseVocoderCopy(benchmark::State& state) {
    const std::string bytes = big_vocoder();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / fmt::format("openvino-reuse-bench-{}", getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "v.bin", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto provider = studio_protocol::InferenceProvider::OpenVinoCpu;
    if (auto made = engine::onnx::model_path(dir, "vocoder", "v.bin", provider); !made) {
        state.SkipWithError(made.error().message().c_str());
    }
    double extra = 0;
    for (auto _ : state) {
        const std::size_t before = allocation_count::bytes_held();
        allocation_count::reset_peak();
        auto path = engine::onnx::model_path(dir, "vocoder", "v.bin", provider);
        if (!path) {
            state.SkipWithError(path.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(path);
        extra = static_cast<double>(allocation_count::peak_bytes_held() - before) /
                static_cast<double>(bytes.size());
    }
    state.counters["extra_copies"] = extra;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReuseVocoderCopy)->Unit(benchmark::kMillisecond);

// The rewrite alone, in memory, joined into one string.
void BM_RewriteVocoderBytes(benchmark::State& state) {
    const std::string bytes = big_vocoder();
    double extra = 0;
    for (auto _ : state) {
        const std::size_t before = allocation_count::bytes_held();
        allocation_count::reset_peak();
        auto model = engine::onnx::specialized_model_bytes(bytes, "v.bin");
        benchmark::DoNotOptimize(model);
        extra = static_cast<double>(allocation_count::peak_bytes_held() - before) /
                static_cast<double>(bytes.size());
    }
    state.counters["extra_copies"] = extra;
}
BENCHMARK(BM_RewriteVocoderBytes)->Unit(benchmark::kMillisecond);

// A pitch model with `megabytes` of weights in two matrix products whose
// result it adds times zero, and one random node; written by Debian's
// python3-onnx.
constexpr const char* kWeightedPitchModel = R"(
import sys
import numpy as np
from onnx import TensorProto, helper, numpy_helper, save
path, megabytes = sys.argv[1], int(sys.argv[2])
h = int((megabytes * (1 << 20) / 4) ** 0.5)
rng = np.random.default_rng(1)
inits = [numpy_helper.from_array(np.array([1], np.int64), "axis"),
         numpy_helper.from_array(rng.standard_normal((1, h), dtype=np.float32), "w1"),
         numpy_helper.from_array(rng.standard_normal((h, h), dtype=np.float32), "w2"),
         numpy_helper.from_array(np.array(0.0, np.float32), "zero")]
nodes = [helper.make_node("Unsqueeze", ["f0", "axis"], ["column"]),
         helper.make_node("MatMul", ["column", "w1"], ["hidden"]),
         helper.make_node("MatMul", ["hidden", "w2"], ["wide"]),
         helper.make_node("ReduceMean", ["wide"], ["mean"], axes=[1], keepdims=0),
         helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
         helper.make_node("RandomNormalLike", ["f0"], ["noise"], dtype=TensorProto.FLOAT, scale=0.5),
         helper.make_node("Add", ["f0", "noise"], ["noisy"]),
         helper.make_node("Add", ["noisy", "nothing"], ["photon"])]
graph = helper.make_graph(nodes, "pitch", [helper.make_tensor_value_info("f0", TensorProto.FLOAT, ["F"])],
                          [helper.make_tensor_value_info("photon", TensorProto.FLOAT, ["F"])], inits)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
model.ir_version = 8
save(model, path)
)";

// Argument: megabytes of weights; 0 is the tiny voice's own p.bin (run from
// the checkout's root, as scripts/run-benchmarks.sh does).
void BM_MakeSeededPitchSessionAfresh(benchmark::State& state) {
    const auto megabytes = state.range(0);
    auto resolved = engine::onnx::resolve_runtime(std::nullopt, studio_protocol::InferenceProvider::Cpu);
    if (!resolved || !engine::onnx::initialize_runtime(resolved->path)) {
        state.SkipWithError("no ONNX Runtime library");
        return;
    }
    std::filesystem::path path = "engine/onnx/tests/data/voice/p.bin";
    const std::filesystem::path generated =
        std::filesystem::temp_directory_path() / fmt::format("pitch-bench-{}.bin", getpid());
    if (megabytes > 0) {
        const auto made = test_support::run({test_support::kPython3, "-c", kWeightedPitchModel,
                                             generated.string(), std::to_string(megabytes)});
        if (made.status != 0) {
            state.SkipWithError(made.err.c_str());
            return;
        }
        path = generated;
    }
    auto loaded = engine::onnx::load_seeded_pitch(path, 7, engine::onnx::LoadOptions{});
    std::filesystem::remove(generated);
    if (!loaded) {
        state.SkipWithError(loaded.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        auto session = engine::onnx::create_seeded_pitch_session(loaded->model);
        if (!session) {
            state.SkipWithError(session.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(session->get());
    }
    state.counters["model_mb"] = static_cast<double>(loaded->model.bytes.size()) / 1e6;
}
BENCHMARK(BM_MakeSeededPitchSessionAfresh)->Arg(0)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
