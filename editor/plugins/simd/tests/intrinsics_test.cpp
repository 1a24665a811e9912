// The kernel object driven from scripts in a real QuickJS context: surface,
// argument rules, exact messages and the edge cases of each operation.
#include "editor/plugins/simd/intrinsics.h"
#include "editor/plugins/tests/script_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::surface::simd {
namespace {

using testing::ScriptContext;

// Both members are borrowed pointers. Many expected texts below are c_str() of a temporary string,
// which lives until the end of the full expression, here the whole expect_cases call. Moving such
// a list into a local variable first would leave its pointers dangling.
struct Case {
    const char* script;
    const char* expected;
};

// Runs the cases in order in one context, so a var from one script is still there for the next and
// a change to tslib lasts. A mismatch is reported with its script, and the remaining cases still
// run.
void expect_cases(ScriptContext& context, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(context.eval(c.script), c.expected) << c.script;
    }
}

// Builds the text that eval returns for a conversion failure, including its "throws " prefix:
// "int" and "object" give "throws TypeError: Error converting from js 'int' into type 'object'".
// Memory, length and bounds failures use the same wording, with a label such as RangeError in the
// place of the kind, yet what is thrown is still a TypeError.
std::string conversion(const std::string& given, const std::string& expected) {
    return "throws TypeError: Error converting from js '" + given + "' into type '" + expected + "'";
}

TEST(SimdIntrinsics, SurfaceIsOneObjectOfFiftyFunctionsInTableOrder) {
    ScriptContext context;
    std::string names;
    for (std::string_view name : kIntrinsicNames) {
        // Joins with commas just as join() does in the script, so one comparison covers names and
        // order; Object.keys lists such string keys in the order they were created.
        names += (names.empty() ? "" : ",") + std::string(name);
    }
    EXPECT_EQ(context.eval("Object.keys(tslib).join()"), names);
    EXPECT_EQ(context.eval("Object.keys(tslib).length"), "50");
    // Both globals hold the same object, so a change made through one name shows through the
    // other.
    EXPECT_EQ(context.eval("tslib === __native_simd"), "true");
    // The length of a function counts optional parameters too: sub has 3, for its two inputs and
    // the output. JSON.stringify leaves out properties that are functions, which is why the
    // descriptor of tslib shows an empty object as its value. The last case alters the table
    // itself, so cases that need it intact must come before it.
    expect_cases(context,
                 {
                     {"tslib.sub.length", "3"},
                     {"tslib.normalizeInPlace.length", "2"},
                     {"tslib.axpyInto.length", "4"},
                     {"tslib.sum.length", "1"},
                     {"JSON.stringify(Object.getOwnPropertyDescriptor(tslib.add, 'length'))",
                      R"({"value":2,"writable":false,"enumerable":false,"configurable":true})"},
                     {"JSON.stringify(Object.getOwnPropertyDescriptor(globalThis, 'tslib'))",
                      R"({"value":{},"writable":true,"enumerable":true,"configurable":true})"},
                     {"Object.values(tslib).every((f) => typeof f === 'function')", "true"},
                     // Plain data properties: a script may replace or delete them.
                     {"tslib.add = 1; delete tslib.mul; [tslib.add, typeof tslib.mul].join()", "1,undefined"},
                 });
}

TEST(SimdIntrinsics, ArgumentCountCountsOptionalArguments) {
    ScriptContext context;
    // The different lengths matter: results cover the two common elements, so sub gives 1 - 4 = -3
    // and -2 - 5 = -7.
    context.eval("var a = new Float32Array([1, -2, 3]); var b = new Float32Array([4, 5]);");
    // An optional argument must be passed, if only as undefined or null, which then selects a new
    // array or the default value. The default reference is 440: 880 / 440 = 2, whose log2 is 1,
    // giving 1200 cents. A third argument to add is surplus and ignored, whereas for sub the third
    // argument is the output.
    expect_cases(context,
                 {
                     {"tslib.sub(a, b)",
                      "throws TypeError: Error calling function with 2 argument(s) while 3 where expected"},
                     {"tslib.sub(a, b, undefined).join()", "-3,-7"},
                     {"tslib.sub(a, b, null).join()", "-3,-7"},
                     {"tslib.abs(a)",
                      "throws TypeError: Error calling function with 1 argument(s) while 2 where expected"},
                     {"tslib.hertzToCentInPlace(a)",
                      "throws TypeError: Error calling function with 1 argument(s) while 2 where expected"},
                     {"tslib.sum()",
                      "throws TypeError: Error calling function with 0 argument(s) while 1 where expected"},
                     {"var o = new Float32Array(3); tslib.abs(a, o) === o", "true"},
                     {"var r1 = tslib.abs(a, undefined), r2 = tslib.abs(a, undefined); "
                      "r1 !== r2 && r1 !== a && r1 instanceof Float32Array && r1.join()",
                      "1,2,3"},
                     // Extra arguments are ignored.
                     {"tslib.add(a, b, 'ignored').join()", "5,3"},
                     {"tslib.add(new Float32Array(5), new Float32Array(3)).length", "3"},
                     {"var e = tslib.add(new Float32Array(0), new Float32Array(0)); e instanceof "
                      "Float32Array && e.length",
                      "0"},
                     {"var h = tslib.hertzToCent(new Float32Array([880]), undefined, null); h instanceof "
                      "Float32Array && h[0]",
                      "1200"},
                 });
}

TEST(SimdIntrinsics, ConversionErrorsNameTheGivenKind) {
    ScriptContext context;
    context.eval("var a = new Float32Array(2);");
    // An array parameter fails in two stages. A value that is no object is refused by its kind
    // against "object"; an object of another type is refused against "Float32Array", and is then
    // called "object" even when it is a plain array. Number parameters are never coerced, so true,
    // [1] and new Number(1) all fail, each under its own kind. A number too large for a float is
    // accepted and becomes an infinity, as 1e300 shows.
    expect_cases(context,
                 {
                     {"tslib.add(a, [1, 2])", conversion("object", "Float32Array").c_str()},
                     {"tslib.add(a, new Float64Array(2))", conversion("object", "Float32Array").c_str()},
                     {"tslib.add(new Uint8Array(8), a)", conversion("object", "Float32Array").c_str()},
                     {"tslib.add(a, 5)", conversion("int", "object").c_str()},
                     {"tslib.add(a, undefined)", conversion("undefined", "object").c_str()},
                     {"tslib.add(a, null)", conversion("null", "object").c_str()},
                     {"tslib.add(a, 'x')", conversion("string", "object").c_str()},
                     {"tslib.add(a, 1.5)", conversion("float", "object").c_str()},
                     {"tslib.add(a, 1n)", conversion("big_int", "object").c_str()},
                     {"tslib.add(a, Symbol())", conversion("symbol", "object").c_str()},
                     {"tslib.scale(a, 'x')", conversion("string", "f64").c_str()},
                     {"tslib.scale(a, true)", conversion("bool", "f64").c_str()},
                     {"tslib.scale(a, [1])", conversion("array", "f64").c_str()},
                     {"tslib.scale(a, () => 1)", conversion("function", "f64").c_str()},
                     {"tslib.scale(a, class {})", conversion("constructor", "f64").c_str()},
                     {"tslib.scale(a, Promise.resolve())", conversion("promise", "f64").c_str()},
                     {"tslib.scale(a, new Error('x'))", conversion("exception", "f64").c_str()},
                     {"tslib.scale(a, new Proxy({}, {}))", conversion("proxy", "f64").c_str()},
                     {"tslib.scale(a, {})", conversion("object", "f64").c_str()},
                     {"tslib.scale(a, new Number(1))", conversion("object", "f64").c_str()},
                     {"tslib.scale(a, null)", conversion("null", "f64").c_str()},
                     // Conversion runs in signature order before any array is accessed.
                     {"var d = new Float32Array(2); __detach(d.buffer); tslib.scaleInto(d, 'k', a)",
                      conversion("string", "f64").c_str()},
                     {"tslib.scale(new Float32Array([1, 2]), 1e300).join()", "Infinity,Infinity"},
                     {"tslib.scale(new Float32Array([1]), -1e300)[0]", "-Infinity"},
                 });
}

TEST(SimdIntrinsics, ArrayMemoryChecksComeInOrderBeforeAnyWrite) {
    ScriptContext context;
    // Two arrays made by the host that differ in their last argument only. The second is the
    // control: its sum succeeds, so the refusal of the first is not caused by its coming from the
    // host.
    context.define_host_float_array("misaligned", 4, 2);
    context.define_host_float_array("aligned", 4, 4);
    // Detaching takes the memory away but leaves gone a Float32Array, so it passes the type
    // conversion and fails at the later memory check.
    context.eval(
        "var good = new Float32Array([1, 2]); var gone = new Float32Array([1, 2]); __detach(gone.buffer);");
    const std::string detached = conversion("TypedArray", "Invalid or detached ArrayBuffer");
    const std::string misaligned = conversion("AlignmentError", "Float32Array buffer is misaligned for f32");
    // Pairing gone with misaligned shows the order of the checks, since each has its own message
    // and the one reported belongs to the array looked at first. For addInPlace(gone, misaligned)
    // that is the second argument, for addInto(gone, misaligned, good) the first.
    expect_cases(
        context,
        {
            {"tslib.sum(gone)", detached.c_str()},
            {"tslib.sineInPlace(gone)", detached.c_str()},
            {"tslib.add(good, gone)", detached.c_str()},
            {"tslib.sum(misaligned)", misaligned.c_str()},
            {"tslib.sum(aligned)", "0"},
            // Argument order decides which failure is reported...
            {"tslib.addInto(gone, misaligned, good)", detached.c_str()},
            {"tslib.addInto(misaligned, gone, good)", misaligned.c_str()},
            // ...except for the two-array in-place functions, which check `other` first.
            {"tslib.addInPlace(gone, misaligned)", misaligned.c_str()},
            {"tslib.subInPlace(misaligned, gone)", detached.c_str()},
            {"tslib.mulInPlace(gone, misaligned)", misaligned.c_str()},
            // Nothing written by a call that throws.
            {"var o = new Float32Array([9, 9]); try { tslib.addInto(good, gone, o) } catch (e) {} o.join()",
             "9,9"},
        });
}

TEST(SimdIntrinsics, OutputLengthChecks) {
    ScriptContext context;
    // The common length is 2, so an output of two elements is enough for the two-array functions
    // even though a has three.
    context.eval("var a = new Float32Array([1, 2, 3]); var b = new Float32Array([10, 20]);");
    // The plural text belongs to functions with two input arrays, such as addInto and axpyInto,
    // the singular one to those with a single input, such as absInto and copyInto.
    const std::string plural = conversion("RangeError", "Output buffer is smaller than input arrays");
    const std::string singular = conversion("RangeError", "Output buffer is smaller than input array");
    // Two length rules are pinned here. addInto, mulInto, axpyInto, absInto, reluInto, scaleInto
    // and copyInto refuse an output shorter than the work and write nothing. subInto instead
    // handles as many elements as fit: with room for one it stores 1 - 10 = -9. Under both rules a
    // longer output keeps its tail, hence the remaining fives. The axpyInto result is x * 2 + 1,
    // so 1, 2, 3, 4 become 3, 5, 7, 9.
    expect_cases(
        context,
        {
            {"var o = new Float32Array(2); tslib.addInto(a, b, o) === o && o.join()", "11,22"},
            {"var o = new Float32Array([7]); try { tslib.addInto(a, b, o) } catch (e) {} o.join()", "7"},
            {"tslib.addInto(a, b, new Float32Array(1))", plural.c_str()},
            {"tslib.mulInto(a, b, new Float32Array(1))", plural.c_str()},
            {"var o = new Float32Array([7]); tslib.subInto(a, b, o); o.join()", "-9"},
            {"tslib.absInto(a, new Float32Array(2))", singular.c_str()},
            {"tslib.reluInto(a, new Float32Array(2))", singular.c_str()},
            {"tslib.scaleInto(a, 2, new Float32Array(2))", singular.c_str()},
            {"tslib.copyInto(a, new Float32Array(2))", singular.c_str()},
            {"var o = new Float32Array([5, 5, 5, 5, 5]); tslib.copyInto(a, o); o.join()", "1,2,3,5,5"},
            {"var x = new Float32Array(4), y = new Float32Array(6); tslib.axpyInto(1, x, y, new "
             "Float32Array(3))",
             plural.c_str()},
            {"var x = new Float32Array([1, 2, 3, 4]), y = new Float32Array(6).fill(1), o = new "
             "Float32Array(4); "
             "tslib.axpyInto(2, x, y, o) === o && o.join()",
             "3,5,7,9"},
            {"var t = new Float32Array([1, 1, 1, 1]); tslib.addInPlace(t, b); t.join()", "11,21,1,1"},
            {"var o = new Float32Array([5, 5, 5, 5]); tslib.sineInto(b.subarray(0, 1).fill(0), o); o.join()",
             "0,5,5,5"},
            // An allocating function given out runs the kernel's own length rule.
            {"var o = new Float32Array([5]); tslib.add(a, b, o) === o ? 'same' : 'new'", "new"},
            {"var o = new Float32Array([5]); tslib.sub(a, new Float32Array([10]), o) === o && o.join()",
             "-9"},
            {"var o = new Float32Array([5, 5, 5, 5]); tslib.abs(new Float32Array([-1, -2]), o); o.join()",
             "1,2,5,5"},
        });
}

// The first sum shows single-precision accumulation in index order. Floats near 1e8 are 8 apart,
// so each added 1 is rounded away and the total is 0, where a wider accumulator would give 7. In
// the dot product -0 * 1 is -0, but adding it to the starting +0 gives +0. The rms of 3 and 4 is
// the root of 25 / 2 = 12.5, printed with the digits of the float widened to a double.
TEST(SimdIntrinsics, EdgeCasesOfTheOperations) {
    // NaN results follow from comparisons being false for NaN. relu keeps x only if x > 0, so NaN
    // becomes 0; clamp replaces x only when a bound compares beyond it, so NaN passes through, and
    // -0 does too because 0 > -0 is false. In gainToDb a NaN, a zero or a negative value takes the
    // floor of 1e-12, whose log10 of -12 times 20 gives -240. peak skips NaN because it is never
    // larger than the current maximum.
    ScriptContext context;
    // Normalising 0.5 and -2 divides the target by the peak of 2: the default target 1 gives a
    // factor of 0.5, and 3 gives 1.5. The peak must exceed 1e-12, so an array whose peak is
    // exactly that stays unchanged. mix has no shortcut at t = 0 or t = 1: an infinity on the side
    // weighted 0 still gives NaN. Passing one array as input and output works, and a subarray
    // changes only its own part of the buffer.
    expect_cases(
        context,
        {
            {"tslib.sum(new Float32Array([1e8, 1, 1, 1, 1, 1, 1, 1, -1e8]))", "0"},
            {"Object.is(tslib.dot(new Float32Array([-0]), new Float32Array([1])), 0)", "true"},
            {"tslib.rms(new Float32Array([3, 4]))", "3.535533905029297"},
            {"tslib.rms(new Float32Array(0))", "0"},
            {"tslib.sum(new Float32Array(0))", "0"},
            {"var x = new Float32Array(0); tslib.sineInPlace(x) === x && tslib.relu(x).length", "0"},
            {"tslib.dot(new Float32Array(0), new Float32Array(3))", "0"},
            {"tslib.peak(new Float32Array([-3, NaN, 2]))", "3"},
            {"tslib.peak(new Float32Array([NaN]))", "0"},
            {"tslib.peak(new Float32Array(0))", "0"},
            {"var x = new Float32Array([NaN, -0, -1, 2]); tslib.reluInPlace(x); "
             "Array.from(x, (v) => Object.is(v, -0) ? '-0' : String(v)).join()",
             "0,0,0,2"},
            {"var x = new Float32Array([NaN, -0, 5, -5]); tslib.clampInPlace(x, 0, 1); "
             "Array.from(x, (v) => Object.is(v, -0) ? '-0' : String(v)).join()",
             "NaN,-0,1,0"},
            {"var x = new Float32Array([1, 0, -1, NaN, 10]); tslib.gainToDbInPlace(x); x.join()",
             "0,-240,-240,-240,20"},
            {"var x = new Float32Array([0, 20, -Infinity]); tslib.dbToGainInPlace(x); x.join()", "1,10,0"},
            {"var x = new Float32Array([440, 880, 220, 0, -1, NaN, Infinity]); tslib.hertzToCentInPlace(x, "
             "undefined); "
             "x.join()",
             "0,1200,-1200,0,0,0,0"},
            {"var x = new Float32Array([0, 1200, -1200]); tslib.centToHertzInPlace(x, null); x.join()",
             "440,880,220"},
            {"tslib.sigmoid(new Float32Array([2, 2]), 3.7, 2, null).join()", "0.5,0.5"},
            {"tslib.sigmoid(new Float32Array([-1e30, 7, 1e-40]), 0, 0, undefined).join()", "0.5,0.5,0.5"},
            {"var x = new Float32Array([0.5, -2]); tslib.normalizeInPlace(x, undefined); x.join()",
             "0.25,-1"},
            {"var x = new Float32Array([0.5, -2]); tslib.normalizeInPlace(x, 3); x.join()", "0.75,-3"},
            {"var x = new Float32Array([1e-13, 0]); tslib.normalizeInPlace(x, 1); x[0] === "
             "Math.fround(1e-13)",
             "true"},
            {"var x = new Float32Array([1e-12]); tslib.normalizeInPlace(x, null); x[0] === "
             "Math.fround(1e-12)",
             "true"},
            {"var x = new Float32Array(0); tslib.normalizeInPlace(x, 1) === x", "true"},
            {"tslib.mix(new Float32Array([1, Infinity]), new Float32Array([Infinity, 2]), 0, null).join()",
             "NaN,Infinity"},
            {"tslib.mix(new Float32Array([Infinity, 4]), new Float32Array([1, 2]), 1, null).join()", "NaN,2"},
            {"var a = new Float32Array([1, 2]); tslib.addInto(a, a, a) === a && a.join()", "2,4"},
            {"var x = new Float32Array([0, 0]); tslib.sineInto(x, x); x.join()", "0,0"},
            {"var x = new Float32Array([-0, NaN]); tslib.absInPlace(x); Object.is(x[0], 0) && isNaN(x[1])",
             "true"},
            {"var s = new Float32Array([1, 2, 3, 4]).subarray(1, 3); tslib.scaleInPlace(s, 10); "
             "new Float32Array(s.buffer).join()",
             "1,20,30,4"},
        });
}

TEST(SimdIntrinsics, ClampBoundsMustBeOrderedWhenThereIsWork) {
    ScriptContext context;
    const std::string bounds = conversion("RangeError", "clamp bounds lo <= hi");
    // The bounds are checked only when an element would be processed. clampInto with three inputs
    // and an output of length 0 has no work, so even 5 and 1 pass. With work to do, a NaN on
    // either side fails as well, since lo <= hi is then false, and the array keeps its values.
    // Equal bounds are valid: with 1 and 1 the 7 becomes 1.
    expect_cases(
        context,
        {
            {"tslib.clampInPlace(new Float32Array(0), 5, 1).length", "0"},
            {"tslib.clampInto(new Float32Array(3), 5, 1, new Float32Array(0)).length", "0"},
            {"tslib.clamp(new Float32Array(0), NaN, 1, null).length", "0"},
            {"tslib.clampInPlace(new Float32Array([3]), 5, 1)", bounds.c_str()},
            {"tslib.clampInPlace(new Float32Array([3]), NaN, 1)", bounds.c_str()},
            {"tslib.clampInPlace(new Float32Array([3]), 0, NaN)", bounds.c_str()},
            {"tslib.clamp(new Float32Array([3]), 2, 1, undefined)", bounds.c_str()},
            {"tslib.clampInto(new Float32Array([3]), 2, 1, new Float32Array(1))", bounds.c_str()},
            {"var x = new Float32Array([3, 4]); try { tslib.clampInPlace(x, 9, 1) } catch (e) {} x.join()",
             "3,4"},
            {"tslib.clamp(new Float32Array([3, -3, 0.5]), 0, 1, undefined).join()", "1,0,0.5"},
            {"tslib.clampInPlace(new Float32Array([7]), 1, 1).join()", "1"},
        });
}

TEST(SimdIntrinsics, ExistingConsoleIsLeftAlone) {
    // With default options the context has had the intrinsics registered, which also supplied a
    // console whose one key is log.
    ScriptContext fresh;
    EXPECT_EQ(
        fresh.eval("Object.keys(console).join() + '|' + typeof console.log + '|' + typeof console.warn"),
        "log|function|undefined");
    EXPECT_EQ(fresh.eval("console.log.length"), "0");

    // Registration is switched off here so that the script can set its own console first; it is
    // then done by hand, the order this test depends on.
    ScriptContext plain({.intrinsics = false, .text_encoding = false});
    plain.eval("var mine = { log: 42 }; globalThis.console = mine;");
    ASSERT_TRUE(register_simd_intrinsics(plain.ctx()).has_value());
    EXPECT_EQ(plain.eval("console === mine && console.log === 42"), "true");

    // Inherited counts too.
    ScriptContext inherited({.intrinsics = false, .text_encoding = false});
    // A property of Object.prototype is visible as a global without being the global object's own.
    // Registration must therefore look along the prototype chain; an own-property test would miss
    // it and add a console that hides this one.
    inherited.eval("Object.prototype.console = 'proto';");
    ASSERT_TRUE(register_simd_intrinsics(inherited.ctx()).has_value());
    EXPECT_EQ(inherited.eval("Object.getOwnPropertyNames(globalThis).includes('console') + ' ' + console"),
              "false proto");
}

TEST(SimdIntrinsics, NewResultArraysCountTowardTheMemoryLimit) {
    ScriptContext context;
    // 1 << 20 floats of four bytes take 4 MiB, and abs needs as much again for its result.
    context.eval("var big = new Float32Array(1 << 20);");
    JSMemoryUsage usage;
    // Measured after big exists, so that its memory is already part of the figure the limit is
    // built on.
    JS_ComputeMemoryUsage(context.runtime(), &usage);
    // Leaves 1 MiB of headroom: enough for the small allocations of evaluating a script and
    // reporting the error, too little for a 4 MiB result.
    JS_SetMemoryLimit(context.runtime(), static_cast<std::size_t>(usage.malloc_size) + (1 << 20));
    EXPECT_EQ(context.eval("tslib.abs(big, undefined)"), "throws InternalError: out of memory");
    // The failed call left the context usable.
    JS_SetMemoryLimit(context.runtime(), static_cast<std::size_t>(-1));
    EXPECT_EQ(context.eval("tslib.abs(big, undefined).length"), "1048576");
}

} // namespace
} // namespace editor::surface::simd
