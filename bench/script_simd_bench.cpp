// Script vector kernels over one 3-minute F0 track (18,000 frames of 10 ms):
// the kernels called directly, and a script scaling the track through
// `tslib.scaleInPlace` against the same loop written in plain JavaScript.
#include "editor/plugins/simd/intrinsics.h"
#include "editor/plugins/simd/kernels.h"

#include <benchmark/benchmark.h>
#include <quickjs.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace editor::surface::simd;

// The setup script in Script spells out the same length as a literal, so change both together;
// otherwise the script benchmarks would report a wrong item rate.
constexpr std::size_t kSimdFrames = 18'000;

// A ramp that climbs by 1 a frame and restarts every 300 frames. With offset 0 it runs from 220 to
// 519; frame 450, for example, holds 220 + 150 = 370.
std::vector<float> curve(float offset) {
    std::vector<float> values(kSimdFrames);
    for (std::size_t i = 0; i < kSimdFrames; ++i) {
        values[i] = 220.0f + offset + static_cast<float>(i % 300);
    }
    return values;
}

// Allocates the buffers once, outside the timed loop, and hands all three to every kernel; each
// lambda uses the ones it needs. The kernel is a template parameter, so no std::function call is
// added to the time. DoNotOptimize exposes the output pointer and ClobberMemory then makes the
// writes behind it count as observed.
template <class Kernel> void run_kernel(benchmark::State& state, Kernel kernel) {
    std::vector<float> a = curve(0.0f);
    std::vector<float> b = curve(1.5f);
    std::vector<float> out(kSimdFrames);
    for (auto _ : state) {
        kernel(a, b, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSimdFrames));
}

void BM_AddInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto& b, auto& out) { simd_add_into(a, b, out); });
}
void BM_ScaleInPlace(benchmark::State& state) {
    run_kernel(state, [](auto&, auto&, auto& out) { simd_scale_in_place(out, 1.0000001f); });
}
void BM_AxpyInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto& b, auto& out) { simd_axpy_into(a, b, out, 0.5f); });
}
void BM_MixInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto& b, auto& out) { simd_mix_into(a, b, out, 0.25f); });
}
// The limits cut the ramp on both sides: in each 300 frames, 30 lie below 250, 151 pass unchanged
// and 119 lie above 400.
void BM_ClampInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto&, auto& out) { simd_clamp_into(a, out, 250.0f, 400.0f); });
}
void BM_AbsInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto&, auto& out) { simd_abs_into(a, out); });
}
// A reduction returns one number; storing it in out[0] puts it in the buffer run_kernel keeps
// observable, so the call can't be dropped as unused.
void BM_Peak(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto&, auto& out) { out[0] = simd_peak(a); });
}
void BM_Dot(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto& b, auto& out) { out[0] = simd_dot(a, b); });
}
void BM_Sum(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto&, auto& out) { out[0] = sum(a); });
}
// The ramp is positive throughout, so this doesn't exercise zero (unvoiced) frames.
void BM_HertzToCentInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto&, auto& out) { simd_hertz_to_cent_into(a, out, 440.0f); });
}
void BM_SineInto(benchmark::State& state) {
    run_kernel(state, [](auto& a, auto&, auto& out) { simd_sine_into(a, out); });
}

BENCHMARK(BM_AddInto);
BENCHMARK(BM_ScaleInPlace);
BENCHMARK(BM_AxpyInto);
BENCHMARK(BM_MixInto);
BENCHMARK(BM_ClampInto);
BENCHMARK(BM_AbsInto);
BENCHMARK(BM_Peak);
BENCHMARK(BM_Dot);
BENCHMARK(BM_Sum);
BENCHMARK(BM_HertzToCentInto);
BENCHMARK(BM_SineInto);

// A context with the intrinsics and an 18,000-frame Float32Array `f0`.
struct Script {
    // Members are initialised in declaration order, and the context needs the runtime, so keep the
    // runtime first.
    JSRuntime* runtime = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(runtime);
    JSValue function = JS_UNDEFINED;

    // The body must evaluate to a function, hence the parentheses around the function expressions
    // passed in. Setup that fails these checks aborts, as there is no benchmark state here to
    // report to.
    explicit Script(const char* body) {
        if (!register_simd_intrinsics(ctx)) {
            std::abort();
        }
        // Declared with var in a global eval, f0 becomes a global property that the separately
        // evaluated body can find.
        const char* setup = "var f0 = new Float32Array(18000).fill(220);";
        JS_FreeValue(ctx, JS_Eval(ctx, setup, std::strlen(setup), "<bench>", JS_EVAL_TYPE_GLOBAL));
        function = JS_Eval(ctx, body, std::strlen(body), "<bench>", JS_EVAL_TYPE_GLOBAL);
        if (!JS_IsFunction(ctx, function)) {
            std::abort();
        }
    }
    ~Script() {
        // The order matters: the function value belongs to the context and the context to the
        // runtime, so each is released before its owner.
        JS_FreeValue(ctx, function);
        JS_FreeContext(ctx);
        JS_FreeRuntime(runtime);
    }
    void call() {
        JSValue result = JS_Call(ctx, function, JS_UNDEFINED, 0, nullptr);
        if (JS_IsException(result)) {
            std::abort();
        }
        // JS_Call hands over a reference to its result, which has to be released on each call.
        JS_FreeValue(ctx, result);
    }
};

// The body is compiled once, before timing starts. Each iteration then makes a single call from
// C++ that covers the whole track.
void run_script(benchmark::State& state, const char* body) {
    Script script(body);
    for (auto _ : state) {
        script.call();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSimdFrames));
}

// The array isn't reset between calls, so the scaling accumulates. With a factor this close to 1,
// a million calls add only about 10 percent before rounding, and the values stay ordinary floats.
void BM_ScriptScaleInPlaceNative(benchmark::State& state) {
    run_script(state, "(function () { tslib.scaleInPlace(f0, 1.0000001); })");
}
// Here the interpreter does an indexed read, a multiplication and an indexed write for each of the
// 18,000 elements.
void BM_ScriptScaleInPlacePlainLoop(benchmark::State& state) {
    run_script(state, "(function () { for (let i = 0; i < f0.length; i++) f0[i] = f0[i] * 1.0000001; })");
}

BENCHMARK(BM_ScriptScaleInPlaceNative);
BENCHMARK(BM_ScriptScaleInPlacePlainLoop);

} // namespace
