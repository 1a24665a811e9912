// Every one of the 50 functions, driven from a script, against an
// independent reference: Debian's python3 with numpy float32 scalars in
// explicit loops and glibc's single-precision functions through ctypes,
// compared bit for bit over NaN payloads, signed zeros, subnormals and
// infinities, and over random bit patterns.
#include "editor/plugins/simd/intrinsics.h"
#include "editor/plugins/tests/script_context.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace editor::surface::simd {
namespace {

using testing::ScriptContext;

// Calls each function the way a script would, on the globals A and B, and
// collects every output array (or returned number) as float32 bit patterns.
// Outputs start filled with a sentinel so that untouched tails show.
constexpr const char* kDriver = R"JS(
const k = 0.3, alpha = -1.7, t = 0.25, lo = -1, hi = 2.5, sk = 3, x0 = 0.5, ref = 261.63;
const copy = (x) => new Float32Array(x);
const filled = (n) => new Float32Array(n).fill(1234.5);
const bits = (x) => Array.from(new Uint32Array(x.buffer, x.byteOffset, x.length));
const num = (v) => bits(new Float32Array([v]));
const C = A.subarray(8, 19);
const M = Math.min(A.length, B.length) + 3;
const r = {};
const into = (name, n, f) => { const o = filled(n); const back = f(o); if (back !== o) throw new Error(name); r[name] = bits(o); };
const inPlace = (name, x, f) => { const back = f(x); if (back !== x) throw new Error(name); r[name] = bits(x); };

r.add = bits(tslib.add(A, B));
into('addInto', M, (o) => tslib.addInto(A, B, o));
inPlace('addInPlace', copy(A), (x) => tslib.addInPlace(x, B));
r.mul = bits(tslib.mul(A, B));
into('mulInto', M, (o) => tslib.mulInto(A, B, o));
inPlace('mulInPlace', copy(A), (x) => tslib.mulInPlace(x, B));
r.dot = num(tslib.dot(A, B));
r.sum = num(tslib.sum(A));
r.scale = bits(tslib.scale(A, k));
into('scaleInto', A.length + 1, (o) => tslib.scaleInto(A, k, o));
inPlace('scaleInPlace', copy(A), (x) => tslib.scaleInPlace(x, k));
r.axpy = bits(tslib.axpy(alpha, A, B));
into('axpyInto', B.length + 1, (o) => tslib.axpyInto(alpha, A, B, o));
inPlace('axpyInPlace', copy(B), (y) => tslib.axpyInPlace(alpha, A, y));
r.relu = bits(tslib.relu(A));
into('reluInto', A.length + 1, (o) => tslib.reluInto(A, o));
inPlace('reluInPlace', copy(A), (x) => tslib.reluInPlace(x));
r.hertzToCent = bits(tslib.hertzToCent(A, ref, undefined));
into('hertzToCent#out', 15, (o) => tslib.hertzToCent(A, undefined, o));
into('hertzToCentInto', 15, (o) => tslib.hertzToCentInto(A, ref, o));
inPlace('hertzToCentInPlace', copy(A), (x) => tslib.hertzToCentInPlace(x, ref));
r.centToHertz = bits(tslib.centToHertz(A, null, null));
into('centToHertzInto', 15, (o) => tslib.centToHertzInto(A, ref, o));
inPlace('centToHertzInPlace', copy(A), (x) => tslib.centToHertzInPlace(x, null));
r.gainToDb = bits(tslib.gainToDb(A, undefined));
into('gainToDbInto', 15, (o) => tslib.gainToDbInto(A, o));
inPlace('gainToDbInPlace', copy(A), (x) => tslib.gainToDbInPlace(x));
into('dbToGain', A.length + 5, (o) => tslib.dbToGain(A, o));
into('dbToGainInto', 15, (o) => tslib.dbToGainInto(A, o));
inPlace('dbToGainInPlace', copy(A), (x) => tslib.dbToGainInPlace(x));
r.clamp = bits(tslib.clamp(A, lo, hi, undefined));
into('clampInto', 15, (o) => tslib.clampInto(A, lo, hi, o));
inPlace('clampInPlace', copy(A), (x) => tslib.clampInPlace(x, lo, hi));
r.mix = bits(tslib.mix(A, B, t, undefined));
into('mixInto', 15, (o) => tslib.mixInto(A, B, t, o));
r.rms = num(tslib.rms(A));
r.peak = num(tslib.peak(A));
inPlace('normalizeInPlace', copy(C), (x) => tslib.normalizeInPlace(x, 3));
inPlace('normalizeInPlace#default', copy(C), (x) => tslib.normalizeInPlace(x, undefined));
r.abs = bits(tslib.abs(A, undefined));
into('absInto', A.length + 1, (o) => tslib.absInto(A, o));
inPlace('absInPlace', copy(A), (x) => tslib.absInPlace(x));
r.sub = bits(tslib.sub(A, B, undefined));
into('subInto', 15, (o) => tslib.subInto(A, B, o));
inPlace('subInPlace', copy(A), (x) => tslib.subInPlace(x, B));
into('copyInto', A.length + 2, (o) => tslib.copyInto(A, o));
r.sine = bits(tslib.sine(A, undefined));
into('sineInto', 15, (o) => tslib.sineInto(A, o));
inPlace('sineInPlace', copy(A), (x) => tslib.sineInPlace(x));
r.sigmoid = bits(tslib.sigmoid(A, sk, x0, undefined));
into('sigmoidInto', 15, (o) => tslib.sigmoidInto(A, sk, x0, o));
inPlace('sigmoidInPlace', copy(A), (x) => tslib.sigmoidInPlace(x, sk, x0));
JSON.stringify(r);
)JS";

// The same calls, computed one float32 step at a time.
constexpr const char* kOracle = R"PY(
import ctypes, json, sys
import numpy as np

libm = ctypes.CDLL("libm.so.6")
def unary(name):
    f = getattr(libm, name)
    f.restype, f.argtypes = ctypes.c_float, [ctypes.c_float]
    return lambda x: np.float32(f(float(x)))
sinf, expf, log10f, exp2f, log2f = (unary(n) for n in ("sinf", "expf", "log10f", "exp2f", "log2f"))
libm.powf.restype, libm.powf.argtypes = ctypes.c_float, [ctypes.c_float, ctypes.c_float]
powf = lambda x, y: np.float32(libm.powf(float(x), float(y)))

f32 = np.float32
# numpy's ufuncs keep the operand order of the formula (with two NaN
# operands the first one's payload wins, as on the hardware); its scalar
# operators may swap them.
add, sub_, mul_, div, neg = np.add, np.subtract, np.multiply, np.divide, np.negative
def floats(bits): return list(np.array(bits, dtype=np.uint32).view(np.float32))
def bits_of(xs): return [int(v) for v in np.array(xs, dtype=np.float32).view(np.uint32)]
data = json.load(sys.stdin)
A, B = floats(data["a"]), floats(data["b"])
C = A[8:19]
M = min(len(A), len(B)) + 3
k, alpha, t, lo, hi, sk, x0, ref = (f32(v) for v in (0.3, -1.7, 0.25, -1, 2.5, 3, 0.5, 261.63))
S, ZERO, ONE = f32(1234.5), f32(0), f32(1)
TINY = floats([0x2B8CBCCC])[0]

def absf(x): return floats([bits_of([x])[0] & 0x7FFFFFFF])[0]
def relu(x): return x if x > ZERO else ZERO
def clamp(x, lo, hi):
    r = lo if lo > x else x
    return hi if hi < r else r
def sigmoid(x, k, x0):
    v = sub_(x, x0); v = neg(v); v = mul_(v, k)
    e = expf(v)
    return div(ONE, add(e, ONE))
def gain_to_db(x):
    m = x if x > TINY else TINY
    return mul_(log10f(m), f32(20))
def db_to_gain(x): return powf(10, div(x, f32(20)))
def hz_to_cent(x, ref):
    if x > ZERO and np.isfinite(x):
        return mul_(log2f(div(x, ref)), f32(1200))
    return ZERO
def cent_to_hz(x, ref): return mul_(exp2f(div(x, f32(1200))), ref)
def mix(a, b, t):
    u = sub_(ONE, t)
    return add(mul_(b, t), mul_(a, u))

def elementwise(f, *xs): return [f(*v) for v in zip(*xs)]
def into(n, vals):
    out = [S] * n
    for i, v in enumerate(vals[:n]): out[i] = v
    return out
def in_place(x, vals): return list(vals) + list(x[len(vals):])
def dot(a, b):
    s = ZERO
    for x, y in zip(a, b): p = mul_(x, y); s = add(s, p)
    return s
def total(x):
    s = ZERO
    for v in x: s = add(s, v)
    return s
def rms(x):
    if not x: return ZERO
    s = ZERO
    for v in x: p = mul_(v, v); s = add(s, p)
    return np.sqrt(div(s, f32(len(x))))
def peak(x):
    p = ZERO
    for v in x:
        m = absf(v)
        if m > p: p = m
    return p
def normalize(x, target):
    p = peak(x)
    if p > TINY:
        f = div(target, p)
        return [mul_(v, f) for v in x]
    return list(x)

with np.errstate(all="ignore"):
    sums = elementwise(add, A, B)
    products = elementwise(mul_, A, B)
    differences = elementwise(sub_, A, B)
    scale = [mul_(x, k) for x in A]
    axpy = elementwise(lambda x, y: add(mul_(x, alpha), y), A, B)
    r = {
        "add": sums, "addInto": into(M, sums), "addInPlace": in_place(A, sums),
        "mul": products, "mulInto": into(M, products), "mulInPlace": in_place(A, products),
        "dot": [dot(A, B)], "sum": [total(A)],
        "scale": scale, "scaleInto": into(len(A) + 1, scale), "scaleInPlace": scale,
        "axpy": axpy, "axpyInto": into(len(B) + 1, axpy), "axpyInPlace": in_place(B, axpy),
        "relu": [relu(x) for x in A], "reluInto": into(len(A) + 1, [relu(x) for x in A]),
        "reluInPlace": [relu(x) for x in A],
        "hertzToCent": [hz_to_cent(x, ref) for x in A],
        "hertzToCent#out": into(15, [hz_to_cent(x, f32(440)) for x in A]),
        "hertzToCentInto": into(15, [hz_to_cent(x, ref) for x in A]),
        "hertzToCentInPlace": [hz_to_cent(x, ref) for x in A],
        "centToHertz": [cent_to_hz(x, f32(440)) for x in A],
        "centToHertzInto": into(15, [cent_to_hz(x, ref) for x in A]),
        "centToHertzInPlace": [cent_to_hz(x, f32(440)) for x in A],
        "gainToDb": [gain_to_db(x) for x in A], "gainToDbInto": into(15, [gain_to_db(x) for x in A]),
        "gainToDbInPlace": [gain_to_db(x) for x in A],
        "dbToGain": into(len(A) + 5, [db_to_gain(x) for x in A]),
        "dbToGainInto": into(15, [db_to_gain(x) for x in A]), "dbToGainInPlace": [db_to_gain(x) for x in A],
        "clamp": [clamp(x, lo, hi) for x in A], "clampInto": into(15, [clamp(x, lo, hi) for x in A]),
        "clampInPlace": [clamp(x, lo, hi) for x in A],
        "mix": elementwise(lambda a, b: mix(a, b, t), A, B),
        "mixInto": into(15, elementwise(lambda a, b: mix(a, b, t), A, B)),
        "rms": [rms(A)], "peak": [peak(A)],
        "normalizeInPlace": normalize(C, f32(3)), "normalizeInPlace#default": normalize(C, ONE),
        "abs": [absf(x) for x in A], "absInto": into(len(A) + 1, [absf(x) for x in A]),
        "absInPlace": [absf(x) for x in A],
        "sub": differences, "subInto": into(15, differences), "subInPlace": in_place(A, differences),
        "copyInto": into(len(A) + 2, A),
        "sine": [sinf(x) for x in A], "sineInto": into(15, [sinf(x) for x in A]), "sineInPlace": [sinf(x) for x in A],
        "sigmoid": [sigmoid(x, sk, x0) for x in A], "sigmoidInto": into(15, [sigmoid(x, sk, x0) for x in A]),
        "sigmoidInPlace": [sigmoid(x, sk, x0) for x in A],
    }
print(json.dumps({name: bits_of(v) for name, v in r.items()}))
)PY";

// The exact bit pattern, with no numeric conversion, so 1.0f gives 0x3F800000 and -0.0f differs
// from 0.0f. It lets the tables below mix readable values with raw patterns.
std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Sends the floats as unsigned integers and reinterprets their buffer in the script, because a
// decimal literal cannot carry a NaN payload. For the name A and the single value 0x3F800000 the
// result is: var A = new Float32Array(new Uint32Array([1065353216]).buffer); The var makes the
// array a global, which the driver needs since it is evaluated separately.
std::string array_script(const char* name, const std::vector<std::uint32_t>& values) {
    return std::string("var ") + name + " = new Float32Array(new Uint32Array(" +
           nlohmann::json(values).dump() + ").buffer);";
}

// Runs the same inputs through the driver script and the Python reference, then compares the two
// JSON objects entry by entry. Both scripts must use the same entry names, constants and output
// lengths. Inputs should be longer than 15 elements, so that the outputs of 15 really cut the work
// short, and a needs at least 19 to fill the slice that is normalised.
void expect_oracle_agrees(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    ScriptContext context;
    context.eval(array_script("A", a) + array_script("B", b));
    // The last expression of the driver is its JSON.stringify call, so the text returned here is
    // the complete result object.
    const std::string ours = context.eval(kDriver);
    // A script exception comes back as text starting with "throws", which would not parse as JSON
    // below. The driver also throws, with the entry's name, when a function given an output or an
    // in-place target returns some other array. A failed ASSERT leaves this helper but not the
    // calling test, so callers should do nothing afterwards that relies on success.
    ASSERT_EQ(ours.rfind("throws", 0), std::string::npos) << ours;

    // The reference reads the same integer patterns from its standard input, so neither side ever
    // sees a value rounded through decimal text.
    const nlohmann::json input = {{"a", a}, {"b", b}};
    test_support::RunOptions options;
    options.input = input.dump();
    const test_support::RunResult oracle = test_support::run_python(kOracle, {}, options);
    // Python's error text is added to the message, because a missing numpy or libm.so.6 ends the
    // script here before anything is compared.
    ASSERT_EQ(oracle.status, 0) << oracle.err;

    const nlohmann::json got = nlohmann::json::parse(ours);
    const nlohmann::json want = nlohmann::json::parse(oracle.out);
    // The loop below walks the reference's names only; comparing the sizes first catches an entry
    // that the driver alone produces.
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, values] : want.items()) {
        // The values are arrays of integers, so a NaN matches itself when its payload agrees, +0
        // and -0 count as different, and a wrong output length fails as well. An entry missing
        // from the driver's result becomes null and fails under its own name instead of throwing.
        EXPECT_EQ(got.value(name, nlohmann::json()), values) << name;
    }
    // Every function of the surface took part.
    for (std::string_view name : kIntrinsicNames) {
        // A name added to the intrinsics table fails here until the reference has an entry for it,
        // and the checks above then demand the same entry from the driver. Names with a '#', such
        // as hertzToCent#out, are second cases of a function that also has its plain entry.
        EXPECT_TRUE(want.contains(std::string(name))) << name;
    }
}

TEST(SimdIntrinsicsOracle, SpecialValuesAgreeBitForBit) {
    // Position matters in this table. It has 20 entries against 18 in b, so the in-place functions
    // of two arrays must leave the last two elements of A alone. The leading NaN makes the dot
    // product, sum and rms of A NaNs, so those entries compare payloads and thereby operand order.
    // Elements 8 to 18, from 1.0f to 7e-5f, form the slice that is normalised; they are all
    // finite, with a peak of 1e30f.
    const std::vector<std::uint32_t> a = {
        0x7FC00001u,   0xFF800001u,    0x00000000u,  0x80000000u, 0x00000001u,  0x80200000u,  0x7F800000u,
        0xFF800000u,   bits(1.0f),     bits(-1.0f),  bits(0.5f),  bits(440.0f), bits(880.0f), bits(1e30f),
        bits(-1e-30f), bits(3.14159f), bits(100.0f), bits(-2.5f), bits(7e-5f),  0x7F7FFFFFu};
    // Each entry is paired with the one at the same index in a: the subnormal 0x00000001u meets
    // -0, for example, and +infinity meets the NaN 0x7FC12345u. Inserting or removing an entry
    // shifts all later pairs.
    const std::vector<std::uint32_t> b = {
        bits(2.0f),  bits(-3.0f), bits(0.1f),  bits(1e-3f), 0x80000000u,    0x7F800000u,
        0x7FC12345u, bits(1e20f), bits(-7.0f), 0x000116C2u, bits(123.456f), bits(-0.75f),
        bits(6.0f),  0x0010532Bu, 0xFF800000u, 0x00000001u, bits(0.2f),     bits(65504.0f)};
    expect_oracle_agrees(a, b);
}

TEST(SimdIntrinsicsOracle, RandomBitPatternsAgreeBitForBit) {
    // A fixed seed, and a generator whose output the C++ standard defines, give the same patterns
    // on each run, so a failure can be repeated.
    std::mt19937 random(20261213);
    // Neither 203 nor 190 is a multiple of 4, so work done in groups of four or eight leaves a
    // remainder: 203 is 25 * 8 + 3 and 190 is 23 * 8 + 6. The lengths also differ, so the in-place
    // functions of two arrays have 13 trailing elements of A to leave alone, and an output of 193
    // elements keeps three sentinels.
    std::vector<std::uint32_t> a(203);
    std::vector<std::uint32_t> b(190);
    for (auto& v : a) {
        // One draw is a full 32-bit pattern, so every float can occur. About one pattern in 256
        // has all exponent bits set, which means an infinity or a NaN: one or two are to be
        // expected among the 393 draws. The table of special values above is therefore still
        // needed for those cases.
        v = random();
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Both arrays draw from one generator, a first, so changing the size of a changes the
        // contents of b too.
        b[i] = random();
    }
    expect_oracle_agrees(a, b);
}

} // namespace
} // namespace editor::surface::simd
