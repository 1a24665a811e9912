// Per-phrase runners on a 500-frame phrase of the tiny voice, against the
// runtime's own run of the same inputs: the difference is the runner's share
// (binding views, output names, checks, clamps, the vocoder's input rows).
// Needs QUILLSTONE_ORT_LIB naming the runtime library; runs from the checkout.
#include "engine/onnx/model_set.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/onnx/runtime.h"
#include "engine/onnx/session.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

using studio_protocol::InferenceProvider;

using namespace engine::onnx;

// Compares the ModelSet runners for the mel and vocoder models with bare ONNX Runtime calls on the
// same sessions. The first call of phrase() starts the runtime, loads both sessions and fills the
// inputs, and every benchmark checks its ready flag before touching them. The runner benchmarks
// time the whole call, while the run-only ones bind their inputs before the loop and time just the
// run and the release of its output.
constexpr std::size_t kPhones = 50;
// Should stay a multiple of kPhones: the alignment gives each phone 500 / 50 = 10 frames by
// integer division.
constexpr std::size_t kPhraseFrames = 500;

// Run from the checkout's root, as scripts/run-benchmarks.sh does.
std::filesystem::path phrase_voice_dir() {
    return "engine/onnx/tests/data/voice";
}

// Owns the inputs and the two sessions. Any early return in the constructor leaves ready false,
// and the sessions must not be used then.
struct Phrase {
    AcousticInputs in;
    std::vector<float> f0 = std::vector<float>(kPhraseFrames, 440.0f);
    std::vector<float> mel = std::vector<float>(kPhraseFrames * 100, -4.0f);
    Session melspec;
    Session vocoder;
    bool ready = false;

    Phrase() {
        auto resolved = resolve_runtime(std::nullopt, InferenceProvider::Cpu);
        // The runtime has to be up before a session can be loaded. The short circuit keeps a
        // failed lookup from being dereferenced.
        if (!resolved || !initialize_runtime(resolved->path)) {
            return;
        }
        auto s = load_session_with_options("melspec", phrase_voice_dir() / "s.bin", 1, InferenceProvider::Cpu,
                                           std::nullopt);
        auto v = load_session_with_options("vocoder", phrase_voice_dir() / "v.bin", 1, InferenceProvider::Cpu,
                                           std::nullopt);
        if (!s || !v) {
            return;
        }
        melspec = std::move(*s);
        vocoder = std::move(*v);
        // These five vectors hold one value per phone and must keep the same length, since they
        // are bound with the shape 1 by kPhones.
        in.phoneme_ids.assign(kPhones, 1);
        in.timed_durations.assign(kPhones, 0.1f);
        in.score_f0.assign(kPhones, 440.0f);
        in.score_durations.assign(kPhones, 0.1f);
        in.ordinals.assign(kPhones, 0);
        for (std::size_t f = 0; f < kPhraseFrames; ++f) {
            // Gives each frame the number of its phone, counted from 1: frames 0 to 9 get 1, frame
            // 10 gets 2 and frame 499 gets 50.
            in.alignment.push_back(static_cast<std::int64_t>(f / (kPhraseFrames / kPhones)) + 1);
        }
        ready = true;
    }
};

Phrase& phrase() {
    // Built once, so a failed setup is kept too and all four benchmarks then skip.
    static Phrase p;
    return p;
}

void BM_MelRunner(benchmark::State& state) {
    Phrase& p = phrase();
    if (!p.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    for (auto _ : state) {
        auto mel = ModelSet::run_melspec_session(p.melspec.get(), p.in, kPhones, kPhraseFrames, p.f0);
        benchmark::DoNotOptimize(mel);
    }
}
BENCHMARK(BM_MelRunner)->Unit(benchmark::kMicrosecond);

// The runtime's run alone, on views bound once.
void BM_MelRuntimeRunOnly(benchmark::State& state) {
    Phrase& p = phrase();
    if (!p.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    std::vector<Value> views;
    // The order of these pushes must match the names below, because the run pairs names and values
    // by position.
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhones}, p.in.phoneme_ids)));
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhones}, p.in.timed_durations)));
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhones}, p.in.score_f0)));
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhones}, p.in.score_durations)));
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhones}, p.in.ordinals)));
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhraseFrames}, p.in.alignment)));
    views.push_back(std::move(*tensor_ref("melspec", {1, kPhraseFrames}, p.f0)));
    std::vector<const OrtValue*> raw;
    for (const Value& v : views) {
        // Borrowed pointers: the views have to stay alive as long as the loop uses them.
        raw.push_back(v.get());
    }
    const char* names[] = {"electron", "muon", "tau", "selectron", "smuon", "stau", "photon"};
    const char* output = "higgs";
    for (auto _ : state) {
        // A null output asks the runtime to allocate the tensor, so each iteration must release it
        // or memory would grow with the iterations.
        OrtValue* out = nullptr;
        OrtStatus* status =
            ort().Run(p.melspec.get(), nullptr, names, raw.data(), raw.size(), &output, 1, &out);
        take_status_message(status);
        ort().ReleaseValue(out);
    }
}
BENCHMARK(BM_MelRuntimeRunOnly)->Unit(benchmark::kMicrosecond);

void BM_VocoderRunner(benchmark::State& state) {
    Phrase& p = phrase();
    if (!p.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    for (auto _ : state) {
        auto wave = ModelSet::run_vocoder(p.vocoder.get(), kPhraseFrames, p.mel, p.f0);
        benchmark::DoNotOptimize(wave);
    }
}
BENCHMARK(BM_VocoderRunner)->Unit(benchmark::kMicrosecond);

void BM_VocoderRuntimeRunOnly(benchmark::State& state) {
    Phrase& p = phrase();
    if (!p.ready) {
        state.SkipWithError("set QUILLSTONE_ORT_LIB and run from the checkout");
        return;
    }
    // Each frame has 101 columns, as many as the 100 mel values and one f0 value that the runner
    // is given per frame.
    std::vector<float> rows(kPhraseFrames * 101, -4.0f);
    OrtMemoryInfo* memory = nullptr;
    take_status_message(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    const MemoryInfo owned(memory);
    const std::int64_t dims[] = {1, static_cast<std::int64_t>(kPhraseFrames), 101};
    OrtValue* input = nullptr;
    // The tensor uses the storage of rows without copying it, so rows must neither be resized nor
    // go away before the last run. The length is in bytes: 500 * 101 * 4 = 202,000.
    take_status_message(ort().CreateTensorWithDataAsOrtValue(memory, rows.data(), rows.size() * sizeof(float),
                                                             dims, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                             &input));
    const Value view(input);
    const char* name = "input";
    const char* output = "output";
    const OrtValue* raw = view.get();
    for (auto _ : state) {
        OrtValue* out = nullptr;
        // Run expects arrays of names and values. With one input and one output, the address of a
        // single pointer serves as an array of length one.
        take_status_message(ort().Run(p.vocoder.get(), nullptr, &name, &raw, 1, &output, 1, &out));
        ort().ReleaseValue(out);
    }
}
BENCHMARK(BM_VocoderRuntimeRunOnly)->Unit(benchmark::kMicrosecond);

} // namespace
