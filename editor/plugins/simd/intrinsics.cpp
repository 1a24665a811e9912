/*
 * Exposes the numeric kernels to scripts as 50 native functions that share one entry point.
 * Registration stores each function's table index as its magic number; a call uses that index to
 * find its parameter letters and its operation. Arguments pass through fixed stages: count, kinds,
 * array memory, then the operation with its own size or bounds checks. The first failure throws
 * and ends the call before a kernel has written anything. Registration fills one object and
 * publishes it under two globals, after making sure a console exists.
 */
#include "editor/plugins/simd/intrinsics.h"

#include "editor/plugins/native_binding.h"
#include "editor/plugins/simd/console_log.h"
#include "editor/plugins/simd/kernels.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace editor::surface::simd {

using plugins::JsValue;
using plugins::ScriptError;

namespace {

// The enumerators stand in the same order as the rows of kSignatures, because the magic number is
// both cast to Fn and used as the table index. Inserting an entry in one list alone would pair
// later names and parameter checks with the wrong operation.
enum class Fn {
    Add,
    AddInto,
    AddInPlace,
    Mul,
    MulInto,
    MulInPlace,
    Dot,
    Sum,
    Scale,
    ScaleInto,
    ScaleInPlace,
    Axpy,
    AxpyInto,
    AxpyInPlace,
    Relu,
    ReluInto,
    ReluInPlace,
    HertzToCent,
    HertzToCentInto,
    HertzToCentInPlace,
    CentToHertz,
    CentToHertzInto,
    CentToHertzInPlace,
    GainToDb,
    GainToDbInto,
    GainToDbInPlace,
    DbToGain,
    DbToGainInto,
    DbToGainInPlace,
    Clamp,
    ClampInto,
    ClampInPlace,
    Mix,
    MixInto,
    Rms,
    Peak,
    NormalizeInPlace,
    Abs,
    AbsInto,
    AbsInPlace,
    Sub,
    SubInto,
    SubInPlace,
    CopyInto,
    Sine,
    SineInto,
    SineInPlace,
    Sigmoid,
    SigmoidInto,
    SigmoidInPlace,
};

// Parameters, one letter each: a (input array), w (array written), W (array
// written, optional), n (number), N (number, optional). The count of letters
// is the function's `length`.
struct Signature {
    std::string_view name;
    // Position matters as well as kind: run() reads arguments by fixed slot. In "naaw" the number
    // is slot 0, the inputs are slots 1 and 2, and the output is slot 3.
    std::string_view params;
};

// Only some allocating functions accept an output array: `sub` has a W, `add` does not. Adding a W
// to a row also means changing the slot that run() passes to allocate(), since `add` names slot 3
// and a third letter would land in slot 2.
constexpr std::array<Signature, 50> kSignatures = {{
    {"add", "aa"},
    {"addInto", "aaw"},
    {"addInPlace", "wa"},
    {"mul", "aa"},
    {"mulInto", "aaw"},
    {"mulInPlace", "wa"},
    {"dot", "aa"},
    {"sum", "a"},
    {"scale", "an"},
    {"scaleInto", "anw"},
    {"scaleInPlace", "wn"},
    {"axpy", "naa"},
    {"axpyInto", "naaw"},
    {"axpyInPlace", "naw"},
    {"relu", "a"},
    {"reluInto", "aw"},
    {"reluInPlace", "w"},
    {"hertzToCent", "aNW"},
    {"hertzToCentInto", "anw"},
    {"hertzToCentInPlace", "wN"},
    {"centToHertz", "aNW"},
    {"centToHertzInto", "anw"},
    {"centToHertzInPlace", "wN"},
    {"gainToDb", "aW"},
    {"gainToDbInto", "aw"},
    {"gainToDbInPlace", "w"},
    {"dbToGain", "aW"},
    {"dbToGainInto", "aw"},
    {"dbToGainInPlace", "w"},
    {"clamp", "annW"},
    {"clampInto", "annw"},
    {"clampInPlace", "wnn"},
    {"mix", "aanW"},
    {"mixInto", "aanw"},
    {"rms", "a"},
    {"peak", "a"},
    {"normalizeInPlace", "wN"},
    {"abs", "aW"},
    {"absInto", "aw"},
    {"absInPlace", "w"},
    {"sub", "aaW"},
    {"subInto", "aaw"},
    {"subInPlace", "wa"},
    {"copyInto", "aw"},
    {"sine", "aW"},
    {"sineInto", "aw"},
    {"sineInPlace", "w"},
    {"sigmoid", "annW"},
    {"sigmoidInto", "annw"},
    {"sigmoidInPlace", "wnn"},
}};

// Copies the names out of the table at compile time, so the public list cannot drift from the
// order in which functions are registered.
constexpr std::array<std::string_view, 50> names() {
    std::array<std::string_view, 50> result{};
    for (std::size_t i = 0; i < kSignatures.size(); ++i) {
        result[i] = kSignatures[i].name;
    }
    return result;
}

// Length of the longest parameter string, such as "annW". Slot 3 must exist even for shorter
// signatures, because run() uses it as the slot that is never present.
constexpr int kMaxParams = 4;

// The converted arguments of one call.
struct Args {
    // Borrowed from the caller's argv, with no reference taken. Anything returned to the script
    // has to be duplicated first.
    JSValueConst value[kMaxParams]{};
    // False for an omitted optional argument and for slots beyond the signature; the zero
    // initialisation provides the second case.
    bool present[kMaxParams]{};
    float number[kMaxParams]{};
    // Views into memory owned by the script arrays, filled by access(). They stay empty for number
    // slots and absent outputs.
    std::span<float> array[kMaxParams]{};

    // Read-only view of a slot. The stored span is mutable because the same field also serves
    // written arrays.
    std::span<const float> in(int i) const { return array[i]; }
};

bool is_array_param(char p) {
    return p == 'a' || p == 'w' || p == 'W';
}

// Both undefined and null count as omitted, but only for the optional letters; for a required
// parameter they fail the kind check.
bool is_absent(JSValueConst value) {
    return JS_IsUndefined(value) || JS_IsNull(value);
}

// Step 2: kinds, in signature order. False after throwing.
bool convert(JSContext* ctx, std::string_view params, JSValueConst* argv, Args& args) {
    // Reads argv up to the signature's length, so the caller must have checked argc first. No
    // array memory is looked at here, which means a wrong kind in a late argument is reported
    // before a detached buffer in an early one.
    for (int i = 0; i < static_cast<int>(params.size()); ++i) {
        const char p = params[static_cast<std::size_t>(i)];
        const JSValueConst v = argv[i];
        args.value[i] = v;
        args.present[i] = true;
        if ((p == 'W' || p == 'N') && is_absent(v)) {
            args.present[i] = false;
            continue;
        }
        if (is_array_param(p)) {
            if (!JS_IsObject(v)) {
                plugins::throw_conversion_error(ctx, plugins::kind_name(ctx, v), "object");
                return false;
            }
            // The element type has to match exactly. A plain array or a Float64Array is an object
            // too, but its contents could not be viewed as floats.
            if (JS_GetTypedArrayKind(v) != JS_TYPED_ARRAY_FLOAT32) {
                plugins::throw_conversion_error(ctx, "object", "Float32Array");
                return false;
            }
            continue;
        }
        double number = 0;
        // Engine values hold numbers under two tags, integer and double, and both are accepted.
        // Strings, booleans and objects are refused instead of coerced, so no script code such as
        // valueOf runs during conversion.
        if (JS_VALUE_GET_TAG(v) == JS_TAG_INT) {
            number = JS_VALUE_GET_INT(v);
        } else if (JS_VALUE_GET_TAG(v) == JS_TAG_FLOAT64) {
            number = JS_VALUE_GET_FLOAT64(v);
        } else {
            plugins::throw_conversion_error(ctx, plugins::kind_name(ctx, v), "f64");
            return false;
        }
        // Kernels compute in binary32, so the script's double is narrowed once here, before any
        // bounds check or arithmetic uses it.
        args.number[i] = plugins::to_binary32(number);
    }
    return true;
}

// Step 3: the memory of one array argument. False after throwing.
bool access(JSContext* ctx, char param, int i, Args& args) {
    // Memory is looked up only after all kinds have passed, and the resulting span is used within
    // the same call. A detached buffer shows up here as inaccessible.
    const plugins::TypedArrayMemory memory = plugins::typed_array_memory(ctx, args.value[i]);
    if (!memory.accessible) {
        plugins::throw_conversion_error(ctx, "TypedArray", "Invalid or detached ArrayBuffer");
        return false;
    }
    // Alignment is needed for the cast to float pointer below. Four-byte alignment is enough, as
    // the vector kernels use unaligned loads and stores.
    if (reinterpret_cast<std::uintptr_t>(memory.data) % alignof(float) != 0) {
        plugins::throw_conversion_error(ctx, "AlignmentError", "Float32Array buffer is misaligned for f32");
        return false;
    }
    // Guest files are read-only bytes shared across contexts and threads.
    if (param != 'a' && memory.immutable) {
        plugins::throw_conversion_error(ctx, "TypedArray", "mutable ArrayBuffer");
        return false;
    }
    // The length changes from bytes to elements: 32 bytes become a span of 8 floats.
    args.array[i] = {reinterpret_cast<float*>(memory.data), memory.byte_length / sizeof(float)};
    return true;
}

bool access_all(JSContext* ctx, Fn fn, std::string_view params, Args& args) {
    // The two-array in-place functions check `other` before `target`.
    if (fn == Fn::AddInPlace || fn == Fn::SubInPlace || fn == Fn::MulInPlace) {
        // The order decides which error a script sees when both arrays are unusable: the one about
        // slot 1, the read-only operand. These three share the layout "wa", so the slots can be
        // fixed here.
        return access(ctx, 'a', 1, args) && access(ctx, 'w', 0, args);
    }
    for (int i = 0; i < static_cast<int>(params.size()); ++i) {
        const char p = params[static_cast<std::size_t>(i)];
        // Absent optional outputs are skipped and their span stays empty; out_or_new() later tests
        // `present`, not the span, to tell an omitted output from an empty one.
        if (is_array_param(p) && args.present[i] && !access(ctx, p, i, args)) {
            return false;
        }
    }
    return true;
}

JSValue range_error(JSContext* ctx, std::string_view text) {
    return plugins::throw_conversion_error(ctx, "RangeError", text);
}

JSValue number(JSContext* ctx, float value) {
    // Widening to double is exact, so the script sees the binary32 result itself: 0.1f arrives as
    // 0.10000000149011612.
    return JS_NewFloat64(ctx, static_cast<double>(value));
}

// The result of an allocating function: `out` when it was given, else a new
// zero-filled array of `length` elements. `storage` is where the kernel
// writes. JS_EXCEPTION when the new array cannot be made.
JSValue out_or_new(JSContext* ctx, const Args& args, int out, std::size_t length, std::span<float>& storage) {
    if (args.present[out]) {
        // A supplied output keeps its own size and `length` is ignored. The kernels stop at the
        // shortest span, so with 8 inputs and an output of 4 only 4 elements are written, and with
        // an output of 10 the last 2 keep their values.
        storage = args.array[out];
        // The caller of a native function receives an owned reference, while the argument is only
        // borrowed, hence the duplicate.
        return JS_DupValue(ctx, args.value[out]);
    }
    std::uint8_t* data = nullptr;
    const JSValue array =
        plugins::new_zeroed_typed_array(ctx, JS_TYPED_ARRAY_FLOAT32, length * sizeof(float), &data);
    // On failure `storage` stays as it was, so callers must test the result before running a
    // kernel. On success the span points into the new array and is usable only while that array
    // lives.
    if (!JS_IsException(array)) {
        storage = {reinterpret_cast<float*>(data), length};
    }
    return array;
}

float optional_number(const Args& args, int i, float fallback) {
    return args.present[i] ? args.number[i] : fallback;
}

// Step 5, after every check: runs the operation and makes the result.
JSValue run(JSContext* ctx, Fn fn, Args& args) {
    // Filled by allocate() as a side effect. Cases that write to a required array use args.array
    // directly and leave this empty.
    std::span<float> out;
    JSValue result = JS_UNDEFINED;
    // Returns the written argument itself, so a script gets back the identical array object and
    // can chain calls.
    const auto same = [&](int i) { return JS_DupValue(ctx, args.value[i]); };
    // `out_index` names the out argument; functions without one pass a slot
    // beyond their parameters, which is never present.
    const auto allocate = [&](int out_index, std::size_t length) {
        return out_or_new(ctx, args, out_index, length, out);
    };
    // Element count of a two-input operation: inputs of 8 and 6 elements give 6, and the surplus
    // of the longer one is ignored.
    const auto min2 = [&](int i, int j) { return std::min(args.array[i].size(), args.array[j].size()); };
    switch (fn) {
    case Fn::Add:
        result = allocate(3, min2(0, 1));
        if (!JS_IsException(result)) {
            simd_add_into(args.in(0), args.in(1), out);
        }
        return result;
    case Fn::Mul:
        result = allocate(3, min2(0, 1));
        if (!JS_IsException(result)) {
            simd_mul_into(args.in(0), args.in(1), out);
        }
        return result;
    case Fn::Sub:
        result = allocate(2, min2(0, 1));
        if (!JS_IsException(result)) {
            simd_sub_into(args.in(0), args.in(1), out);
        }
        return result;
    case Fn::AddInto:
    case Fn::MulInto:
        // The output only has to hold the shorter input: with inputs of 8 and 6 elements, 6 is
        // enough and 5 throws. The test comes before the kernel, so a refused call leaves the
        // output untouched.
        if (args.array[2].size() < min2(0, 1)) {
            return range_error(ctx, "Output buffer is smaller than input arrays");
        }
        (fn == Fn::AddInto ? simd_add_into : simd_mul_into)(args.in(0), args.in(1), args.array[2]);
        return same(2);
    case Fn::SubInto:
        // No size test here, unlike addInto: the kernel covers the shortest of the three arrays,
        // so a short output receives a partial result without an error. The cent, decibel, sine,
        // mix and sigmoid forms with an output behave the same way.
        simd_sub_into(args.in(0), args.in(1), args.array[2]);
        return same(2);
    case Fn::AddInPlace:
        simd_add_in_place(args.array[0], args.in(1));
        return same(0);
    case Fn::MulInPlace:
        simd_mul_in_place(args.array[0], args.in(1));
        return same(0);
    case Fn::SubInPlace:
        simd_sub_in_place(args.array[0], args.in(1));
        return same(0);
    case Fn::Dot:
        return number(ctx, simd_dot(args.in(0), args.in(1)));
    case Fn::Sum:
        return number(ctx, sum(args.in(0)));
    case Fn::Rms:
        return number(ctx, rms(args.in(0)));
    case Fn::Peak:
        return number(ctx, simd_peak(args.in(0)));
    case Fn::Scale:
        result = allocate(3, args.array[0].size());
        if (!JS_IsException(result)) {
            simd_scale_into(args.in(0), out, args.number[1]);
        }
        return result;
    case Fn::ScaleInto:
        if (args.array[2].size() < args.array[0].size()) {
            return range_error(ctx, "Output buffer is smaller than input array");
        }
        simd_scale_into(args.in(0), args.array[2], args.number[1]);
        return same(2);
    case Fn::ScaleInPlace:
        simd_scale_in_place(args.array[0], args.number[1]);
        return same(0);
    case Fn::Axpy:
        // The multiplier comes first in this signature, so the arrays are slots 1 and 2 and the
        // result is number[0] * array[1] + array[2].
        result = allocate(3, min2(1, 2));
        if (!JS_IsException(result)) {
            simd_axpy_into(args.in(1), args.in(2), out, args.number[0]);
        }
        return result;
    case Fn::AxpyInto:
        if (args.array[3].size() < min2(1, 2)) {
            return range_error(ctx, "Output buffer is smaller than input arrays");
        }
        simd_axpy_into(args.in(1), args.in(2), args.array[3], args.number[0]);
        return same(3);
    case Fn::AxpyInPlace:
        simd_axpy_in_place(args.in(1), args.array[2], args.number[0]);
        return same(2);
    case Fn::Relu:
        result = allocate(3, args.array[0].size());
        if (!JS_IsException(result)) {
            simd_relu_into(args.in(0), out);
        }
        return result;
    case Fn::ReluInto:
    case Fn::AbsInto:
    case Fn::CopyInto:
        // copyInto depends on this test for memory bounds, because std::copy writes the full input
        // length. The two kernels sharing the case would stop at the shorter span by themselves.
        if (args.array[1].size() < args.array[0].size()) {
            return range_error(ctx, "Output buffer is smaller than input array");
        }
        if (fn == Fn::ReluInto) {
            simd_relu_into(args.in(0), args.array[1]);
        } else if (fn == Fn::AbsInto) {
            simd_abs_into(args.in(0), args.array[1]);
        } else {
            // Bit for bit, NaN payloads and signed zeros included.
            std::copy(args.array[0].begin(), args.array[0].end(), args.array[1].begin());
        }
        return same(1);
    case Fn::ReluInPlace:
        relu_in_place(args.array[0]);
        return same(0);
    case Fn::HertzToCent:
    case Fn::CentToHertz: {
        result = allocate(2, args.array[0].size());
        if (!JS_IsException(result)) {
            // The reference defaults to 440 when it is omitted here and in the in-place forms. The
            // Into forms declare it as a required number and have no default.
            const float ref = optional_number(args, 1, 440.0f);
            (fn == Fn::HertzToCent ? simd_hertz_to_cent_into : simd_cent_to_hertz_into)(args.in(0), out, ref);
        }
        return result;
    }
    case Fn::HertzToCentInto:
        simd_hertz_to_cent_into(args.in(0), args.array[2], args.number[1]);
        return same(2);
    case Fn::CentToHertzInto:
        simd_cent_to_hertz_into(args.in(0), args.array[2], args.number[1]);
        return same(2);
    case Fn::HertzToCentInPlace:
        hertz_to_cent_in_place(args.array[0], optional_number(args, 1, 440.0f));
        return same(0);
    case Fn::CentToHertzInPlace:
        cent_to_hertz_in_place(args.array[0], optional_number(args, 1, 440.0f));
        return same(0);
    case Fn::GainToDb:
    case Fn::DbToGain:
    case Fn::Abs:
    case Fn::Sine: {
        result = allocate(1, args.array[0].size());
        if (!JS_IsException(result)) {
            // All four kernels have the same signature, so one pointer can select among them and
            // the allocation and failure handling are written once.
            auto* kernel = fn == Fn::GainToDb   ? simd_gain_to_db_into
                           : fn == Fn::DbToGain ? simd_db_to_gain_into
                           : fn == Fn::Abs      ? simd_abs_into
                                                : simd_sine_into;
            kernel(args.in(0), out);
        }
        return result;
    }
    case Fn::GainToDbInto:
        simd_gain_to_db_into(args.in(0), args.array[1]);
        return same(1);
    case Fn::DbToGainInto:
        simd_db_to_gain_into(args.in(0), args.array[1]);
        return same(1);
    case Fn::SineInto:
        simd_sine_into(args.in(0), args.array[1]);
        return same(1);
    case Fn::GainToDbInPlace:
        gain_to_db_in_place(args.array[0]);
        return same(0);
    case Fn::DbToGainInPlace:
        db_to_gain_in_place(args.array[0]);
        return same(0);
    case Fn::AbsInPlace:
        abs_in_place(args.array[0]);
        return same(0);
    case Fn::SineInPlace:
        sine_in_place(args.array[0]);
        return same(0);
    case Fn::Clamp:
    case Fn::ClampInto:
    case Fn::ClampInPlace: {
        const float lo = args.number[1];
        const float hi = args.number[2];
        // Bounds are examined only when an element is to be processed.
        std::size_t n = args.array[0].size();
        // Counts the elements that would really be processed. With lo 5 and hi 1, three elements
        // throw, while an empty input or an empty supplied output is accepted without looking at
        // the bounds.
        if (fn == Fn::ClampInto || (fn == Fn::Clamp && args.present[3])) {
            n = std::min(n, args.array[3].size());
        }
        // Checked before allocate(), so bad bounds never create an array. The kernel repeats the
        // test over the same count, which is why its return value can be ignored below.
        if (n > 0 && !clamp_bounds_valid(lo, hi)) {
            return range_error(ctx, "clamp bounds lo <= hi");
        }
        if (fn == Fn::ClampInPlace) {
            simd_clamp_in_place(args.array[0], lo, hi);
            return same(0);
        }
        if (fn == Fn::ClampInto) {
            simd_clamp_into(args.in(0), args.array[3], lo, hi);
            return same(3);
        }
        result = allocate(3, args.array[0].size());
        if (!JS_IsException(result)) {
            simd_clamp_into(args.in(0), out, lo, hi);
        }
        return result;
    }
    case Fn::Mix:
        result = allocate(3, min2(0, 1));
        if (!JS_IsException(result)) {
            simd_mix_into(args.in(0), args.in(1), out, args.number[2]);
        }
        return result;
    case Fn::MixInto:
        simd_mix_into(args.in(0), args.in(1), args.array[3], args.number[2]);
        return same(3);
    case Fn::NormalizeInPlace:
        // The target peak is 1 unless the script gives another.
        normalize_in_place(args.array[0], optional_number(args, 1, 1.0f));
        return same(0);
    case Fn::Sigmoid:
        result = allocate(3, args.array[0].size());
        if (!JS_IsException(result)) {
            simd_sigmoid_into(args.in(0), out, args.number[1], args.number[2]);
        }
        return result;
    case Fn::SigmoidInto:
        simd_sigmoid_into(args.in(0), args.array[3], args.number[1], args.number[2]);
        return same(3);
    case Fn::SigmoidInPlace:
        sigmoid_in_place(args.array[0], args.number[1], args.number[2]);
        return same(0);
    }
    // Every enumerator returns inside the switch, and magic numbers come only from the
    // registration loop, so this line just completes the function for the compiler.
    return JS_UNDEFINED;
}

JSValue call_intrinsic(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic, JSValue*) {
    const Fn fn = static_cast<Fn>(magic);
    // The one index gives both the operation and its parameter string, which relies on the
    // matching order of Fn and kSignatures.
    const std::string_view params = kSignatures[static_cast<std::size_t>(magic)].params;
    const int length = static_cast<int>(params.size());
    // Optional parameters count too: hertzToCent has the letters "aNW", so a script must pass
    // three arguments and write undefined or null for those it omits. Extra arguments are ignored.
    if (argc < length) {
        return plugins::throw_count_error(ctx, argc, length);
    }
    Args args;
    // The short circuit keeps the stages in order: array memory is read only once all kinds are
    // known to be right. Both helpers have already thrown when they return false.
    if (!convert(ctx, params, argv, args) || !access_all(ctx, fn, params, args)) {
        return JS_EXCEPTION;
    }
    return run(ctx, fn, args);
}

std::expected<void, ScriptError> assign(JSContext* ctx, JSValueConst object, const char* name,
                                        JsValue value) {
    // JS_SetPropertyStr consumes the value whether it succeeds or fails, so ownership is released
    // to it and must not be freed again here.
    if (JS_SetPropertyStr(ctx, object, name, value.release()) < 0) {
        return std::unexpected(plugins::take_exception(ctx));
    }
    return {};
}

} // namespace

// The initialiser is a constant expression, so the list is ready before any dynamic initialisation
// in the program runs.
const std::array<std::string_view, 50> kIntrinsicNames = names();

std::expected<void, ScriptError> register_simd_intrinsics(JSContext* ctx) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    const JSAtom console_atom = JS_NewAtom(ctx, "console");
    if (console_atom == JS_ATOM_NULL) {
        return std::unexpected(plugins::take_allocation_failure(ctx));
    }
    // Own or inherited, whatever it holds.
    const int has_console = JS_HasProperty(ctx, global.get(), console_atom);
    // Released before the result is examined, so the error return below does not leak the atom.
    JS_FreeAtom(ctx, console_atom);
    if (has_console < 0) {
        return std::unexpected(plugins::take_exception(ctx));
    }
    if (has_console == 0) {
        if (auto console = install_console(ctx, global.get()); !console) {
            return console;
        }
    }
    // The object is filled completely before either global refers to it; a failure inside the loop
    // therefore leaves both globals unassigned.
    JsValue kernels(ctx, JS_NewObject(ctx));
    if (kernels.is_exception()) {
        return std::unexpected(plugins::take_allocation_failure(ctx));
    }
    for (std::size_t i = 0; i < kSignatures.size(); ++i) {
        const Signature& signature = kSignatures[i];
        // The parameter count becomes the function's `length`, and the loop index becomes the
        // magic number that call_intrinsic() receives.
        auto function =
            plugins::new_native_function(ctx, signature.name, static_cast<int>(signature.params.size()),
                                         call_intrinsic, static_cast<int>(i));
        if (!function) {
            return std::unexpected(function.error());
        }
        // The property call needs a terminated C string, which a string_view does not promise.
        const std::string name(signature.name);
        if (auto set = assign(ctx, kernels.get(), name.c_str(), std::move(*function)); !set) {
            return set;
        }
    }
    // Both globals refer to the same object, so a property a script changes through one is seen
    // through the other. The first assignment takes an extra reference and the second gives up the
    // local one.
    if (auto set = assign(ctx, global.get(), "tslib", JsValue::dup(ctx, kernels.get())); !set) {
        return set;
    }
    return assign(ctx, global.get(), "__native_simd", std::move(kernels));
}

} // namespace editor::surface::simd
