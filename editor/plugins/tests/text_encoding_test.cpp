// TextEncoder and TextDecoder in a real QuickJS context: the narrowed
// interface, exact errors, and decoding of invalid UTF-8 checked against
// Node's own TextDecoder.
#include "editor/plugins/tests/script_context.h"
#include "editor/plugins/text_encoding.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::plugins {
namespace {

using testing::ScriptContext;

// One script and the exact text eval() should return for it, either a value or a "throws ..."
// message.
struct Case {
    std::string script;
    std::string expected;
};

// The cases run in order in one context, so globals made by one are visible to the next. Scripts
// that reuse a name declare it with `var`, which may be repeated, whereas a second top-level `let`
// would throw. The script is printed on failure because the reported line is the same for all
// cases.
void expect_cases(ScriptContext& context, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(context.eval(c.script), c.expected) << c.script;
    }
}

// Builds the text eval() gives for a failed conversion, including its "throws " prefix. For
// example, conversion("int", "string") yields "throws TypeError: Error converting from js 'int'
// into type 'string'".
std::string conversion(const std::string& given, const std::string& expected) {
    return "throws TypeError: Error converting from js '" + given + "' into type '" + expected + "'";
}

// Labels match without regard to ASCII case but are not trimmed, so ' utf-8' is refused. An
// explicit undefined is a wrong type, not a missing argument.
TEST(TextEncoding, DecoderLabelsAndOptions) {
    ScriptContext context;
    // An unknown label gives this one message whatever the label was; the word "encoding" stands
    // in the place of a type name.
    const std::string bad_label = conversion("encoding", "utf-8");
    // The case with 'bogus' and 1 pins the order of checks: the options type is reported before
    // the label is looked at. Arrays and functions count as objects, so they pass as options and
    // simply lack the properties. A `fatal` of 1 stays false because only the boolean true counts,
    // while an exception from a getter reaches the caller unchanged.
    expect_cases(
        context,
        {
            {"new TextDecoder().encoding", "utf-8"},
            {"new TextDecoder('UTF8').encoding", "utf-8"},
            {"new TextDecoder('UTF-8').encoding", "utf-8"},
            {"new TextDecoder('Unicode-1-1-UTF-8').encoding", "utf-8"},
            {"new TextDecoder(' utf-8')", bad_label},
            {"new TextDecoder('utf-8 ')", bad_label},
            {"new TextDecoder('')", bad_label},
            {"new TextDecoder('unicode20utf8')", bad_label},
            {"new TextDecoder('utf-16le')", bad_label},
            {"new TextDecoder(undefined)", conversion("undefined", "string")},
            {"new TextDecoder(8)", conversion("int", "string")},
            {"new TextDecoder('utf-8', undefined)", conversion("undefined", "object")},
            {"new TextDecoder('utf-8', null)", conversion("null", "object")},
            {"new TextDecoder('utf-8', true)", conversion("bool", "object")},
            {"new TextDecoder('bogus', 1)", conversion("int", "object")},
            {"new TextDecoder('utf-8', []).fatal", "false"},
            {"new TextDecoder('utf-8', () => 0).ignoreBOM", "false"},
            {"new TextDecoder('utf-8', {fatal: true}).fatal", "true"},
            {"new TextDecoder('utf-8', {fatal: 1}).fatal", "false"},
            {"new TextDecoder('utf-8', {fatal: 'true', ignoreBOM: true}).ignoreBOM", "true"},
            {"new TextDecoder('utf-8', {get fatal() { throw new Error('getter') }})", "throws Error: getter"},
        });
}

// Pins the object layout: methods sit on each instance and not on the prototype, and key order
// follows the order of definition.
TEST(TextEncoding, ObjectsHoldFreshMethodsAsOwnDataProperties) {
    ScriptContext context;
    // The constructors also work without `new` and still give the right prototype. Pulling
    // `decode` out and calling it bare leaves the receiver undefined, which is refused. Any object
    // will do as receiver, so a plain object with `fatal: true` and a borrowed `decode` behaves as
    // a strict decoder.
    expect_cases(
        context,
        {
            {"Object.keys(new TextEncoder()).join()", "encoding,encode,encodeInto"},
            {"Object.keys(new TextDecoder()).join()", "encoding,fatal,ignoreBOM,decode"},
            {"JSON.stringify(Object.getOwnPropertyDescriptor(new TextEncoder(), 'encoding'))",
             R"({"value":"utf-8","writable":true,"enumerable":true,"configurable":true})"},
            {"var e = new TextEncoder(); [e.encode.length, e.encodeInto.length, new "
             "TextDecoder().decode.length].join()",
             "0,2,0"},
            {"new TextEncoder().encode !== new TextEncoder().encode", "true"},
            {"Object.getOwnPropertyNames(TextEncoder.prototype).join()", "constructor"},
            {"TextDecoder.prototype.constructor === TextDecoder", "true"},
            {"Object.getPrototypeOf(TextEncoder()) === TextEncoder.prototype", "true"},
            {"Object.getPrototypeOf(TextDecoder('utf8')) === TextDecoder.prototype", "true"},
            {"new TextEncoder('ignored', 1).encoding", "utf-8"},
            {"'decode' in TextDecoder.prototype", "false"},
            // Methods need an object receiver.
            {"var f = new TextDecoder().decode; f(new Uint8Array(1))", conversion("undefined", "object")},
            {"new TextEncoder().encode.call(5, 'a')", conversion("int", "object")},
            // decode reads fatal and ignoreBOM from its receiver at each call.
            {"var d = new TextDecoder(); d.fatal = true; d.decode(new Uint8Array([0xFF]))",
             conversion("Uint8Array", "valid UTF-8")},
            {"var d = new TextDecoder(); ({fatal: true, decode: d.decode}).decode(new Uint8Array([0xFF]))",
             conversion("Uint8Array", "valid UTF-8")},
        });
}

TEST(TextEncoding, Encode) {
    ScriptContext context;
    // 'a€😀' takes 1 + 3 + 4 bytes, covering three sequence lengths. U+D7FF and U+E000 are the
    // neighbours of the surrogate range: the first encodes as ED 9F BF, one below the ED A0 that
    // marks a surrogate, so neither may be rejected.
    expect_cases(context,
                 {
                     {"var r = new TextEncoder().encode(); r instanceof Uint8Array && r.length", "0"},
                     {"new TextEncoder().encode('a€😀').join()", "97,226,130,172,240,159,152,128"},
                     {"new TextEncoder().encode('\\uD7FF\\uE000').join()", "237,159,191,238,128,128"},
                     {"new TextEncoder().encode(undefined)", conversion("undefined", "string")},
                     {"new TextEncoder().encode(5)", conversion("int", "string")},
                     {"new TextEncoder().encode(new String('a'))", conversion("object", "string")},
                 });
    // Covers a lone half in the middle, alone and at the end, and a pair in reversed order, which
    // stays two unpaired halves. The doubled backslash leaves the escape for the script engine to
    // read, so the C++ string itself holds no surrogate.
    for (const char* lone : {"'a\\uD800b'", "'\\uDC00'", "'x\\uD83D'", "'\\uDE00\\uD83D'"}) {
        // The script yields true only if a TypeError with the right start was thrown; if encoding
        // succeeds, it yields 'encoded' and the comparison fails. Just the start of the message is
        // compared because the rest carries a byte position that differs by input.
        const std::string script = std::string("try { new TextEncoder().encode(") + lone +
                                   "); 'encoded' } catch (e) { e instanceof TypeError && "
                                   "e.message.startsWith('Conversion from string failed: ') }";
        EXPECT_EQ(context.eval(script), "true") << lone;
    }
}

// Checks the reported counts together with the destination, since `read` counts UTF-16 code units
// while `written` counts bytes.
TEST(TextEncoding, EncodeIntoWritesWholeCharacters) {
    ScriptContext context;
    // Builds a script that returns the result as JSON, a space, and then the whole destination, so
    // bytes that should have stayed untouched show up too.
    const auto into = [](const std::string& source, const std::string& destination) {
        return "var d = " + destination + "; var r = new TextEncoder().encodeInto(" + source +
               ", d); JSON.stringify(r) + ' ' + d.join()";
    };
    // With 'a€' and two bytes of room, 'a' fits but the three bytes of '€' do not, so the second
    // byte keeps its 9. '😀!' reads 2 + 1 code units and writes 4 + 1 bytes. The subarray case has
    // room for two bytes inside a buffer of eight, which shows that the limit is the length of the
    // view and not of its buffer.
    expect_cases(context,
                 {
                     {into("'a€'", "new Uint8Array([9, 9])"), R"({"read":1,"written":1} 97,9)"},
                     {into("'€'", "new Uint8Array(3)"), R"({"read":1,"written":3} 226,130,172)"},
                     {into("'😀!'", "new Uint8Array(5)"), R"({"read":3,"written":5} 240,159,152,128,33)"},
                     {into("'😀'", "new Uint8Array([7, 7, 7])"), R"({"read":0,"written":0} 7,7,7)"},
                     {into("'abc'", "new Uint8Array(0)"), R"({"read":0,"written":0} )"},
                     {into("''", "new Uint8Array([4])"), R"({"read":0,"written":0} 4)"},
                     {into("'xyz'", "new Uint8Array(8).subarray(2, 4)"), R"({"read":2,"written":2} 120,121)"},
                     {"new TextEncoder().encodeInto('a')",
                      "throws TypeError: Error calling function with 1 argument(s) while 2 where expected"},
                     {"new TextEncoder().encodeInto('a', new Uint8ClampedArray(2))",
                      conversion("object", "Uint8Array")},
                     {"new TextEncoder().encodeInto('a', [0])", conversion("object", "Uint8Array")},
                     {"new TextEncoder().encodeInto('a', null)", conversion("null", "object")},
                     {"new TextEncoder().encodeInto(1, new Uint8Array(1))", conversion("int", "string")},
                     {"var u = new Uint8Array(2); __detach(u.buffer); new TextEncoder().encodeInto('a', u)",
                      conversion("TypedArray", "Invalid or detached ArrayBuffer")},
                 });
}

// Covers the accepted inputs, BOM handling, replacement of invalid bytes and the error for each
// refused kind.
TEST(TextEncoding, Decode) {
    ScriptContext context;
    // Turns a string into its code unit numbers, because a BOM (65279) is invisible in a failure
    // message and is easily missed beside other text.
    const auto codes = [](const std::string& expression) {
        return "var s = " + expression + "; Array.from({length: s.length}, (_, i) => s.charCodeAt(i)).join()";
    };
    // Just one leading BOM is removed, so two in a row leave a single 65279. The view at offset 2
    // with length 2 over the bytes of "ABCDE" must give "CD", which fails if the offset is
    // ignored. A strict failure names Uint8Array even when an ArrayBuffer was passed. For a view
    // whose buffer was detached, the case checks the error type alone and not its message.
    expect_cases(
        context,
        {
            {"new TextDecoder().decode()", ""},
            {"new TextDecoder().decode(null)", ""},
            {"new TextDecoder().decode(undefined)", ""},
            {codes("new TextDecoder().decode(new Uint8Array([0xEF, 0xBB, 0xBF, 0x41]))"), "65"},
            {codes("new TextDecoder('utf-8', {ignoreBOM: true}).decode(new Uint8Array([0xEF, 0xBB, 0xBF, "
                   "0x41]))"),
             "65279,65"},
            {codes("new TextDecoder().decode(new Uint8Array([0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF]))"),
             "65279"},
            {codes("new TextDecoder().decode(new Uint8Array([0xFF, 0x41]))"), "65533,65"},
            {"new TextDecoder('utf-8', {fatal: true}).decode(new Uint8Array([0xFF, 0x41]))",
             conversion("Uint8Array", "valid UTF-8")},
            {"new TextDecoder('utf-8', {fatal: true}).decode(new Uint8Array([0xFF]).buffer)",
             conversion("Uint8Array", "valid UTF-8")},
            {"new TextDecoder().decode(new Uint8Array(new Uint8Array([65, 66, 67, 68, 69]).buffer, 2, 2))",
             "CD"},
            {"new TextDecoder().decode(new Uint8Array([104, 105]).buffer)", "hi"},
            // No streaming: a split character is replaced in both halves.
            {codes("new TextDecoder().decode(new Uint8Array([0xE2, 0x82]), {stream: true})"), "65533"},
            {"new TextDecoder().decode('abc')", conversion("string", "Uint8Array or ArrayBuffer")},
            {"new TextDecoder().decode(5)", conversion("int", "Uint8Array or ArrayBuffer")},
            {"new TextDecoder().decode(new DataView(new ArrayBuffer(1)))",
             conversion("object", "Uint8Array or ArrayBuffer")},
            {"new TextDecoder().decode(new Uint8ClampedArray(1))",
             conversion("object", "Uint8Array or ArrayBuffer")},
            {"new TextDecoder().decode(new Uint16Array(1))",
             conversion("object", "Uint8Array or ArrayBuffer")},
            {"var b = new ArrayBuffer(2); __detach(b); new TextDecoder().decode(b)",
             conversion("ArrayBuffer", "attached ArrayBuffer")},
            {"var u = new Uint8Array(2); __detach(u.buffer); "
             "try { new TextDecoder().decode(u); 'decoded' } catch (e) { e instanceof TypeError }",
             "true"},
        });
}

// Decodes each byte sequence leniently, strictly and keeping the BOM, and
// prints the UTF-16 code units; runs unchanged in QuickJS and in Node.
std::string decoding_table_script(const char* print) {
    // `print` is placed before a parenthesised expression: empty, it leaves the JSON as the value
    // of the script, and "console.log" turns the same text into a call that prints it. Each row
    // holds the hex input, the lenient result, the result with the BOM kept, and the strict result
    // or the name of the error. "f0 9f 98 41" gives [65533,65] twice and then "TypeError", as the
    // cut-off sequence becomes one replacement. Error messages are left out so that their wording
    // need not match Node's.
    return std::string(R"JS(
const sequences = [
  "", "00", "41 42", "ff", "80", "bf 80", "c0 80", "c1 bf", "c2", "c2 41", "df bf", "e0 80 80", "e0 9f bf",
  "e0 a0 80", "ed 9f bf", "ed a0 80", "ed bf bf", "ee 80 80", "e2 82", "e2 82 41", "e2 82 ac", "f0 80 80 80",
  "f0 8f bf bf", "f0 90 80 80", "f0 9f 98", "f0 9f 98 41", "f4 8f bf bf", "f4 90 80 80", "f5 80 80 80",
  "f8 88 80 80 80", "fe ff", "e1 80 e2 f0 91 92 f1 bf 41", "61 f1 80 80 e1 80 c2 62 80 63 80 bf 64",
  "ef bb bf 41", "ef bb bf ef bb bf", "ef bb", "c2 c2 c2", "f1 80 80 80 80"];
const units = (s) => Array.from({length: s.length}, (_, i) => s.charCodeAt(i));
const rows = sequences.map((hex) => {
  const bytes = new Uint8Array(hex ? hex.split(" ").map((h) => parseInt(h, 16)) : []);
  let strict;
  try { strict = units(new TextDecoder("utf-8", {fatal: true}).decode(bytes)); } catch (e) { strict = e.name; }
  return [hex, units(new TextDecoder().decode(bytes)),
          units(new TextDecoder("utf-8", {ignoreBOM: true}).decode(bytes)), strict];
});
)JS") + print +
           "(JSON.stringify(rows))";
}

// Uses Node as the oracle, so the expected table is not written out by hand.
TEST(TextEncoding, DecodingAgreesWithNode) {
    ASSERT_TRUE(test_support::require_tool("node"));
    ScriptContext context;
    const std::string ours = context.eval(decoding_table_script(""));
    const test_support::RunResult node =
        test_support::run({"node", "-e", decoding_table_script("console.log")});
    // The exit status is checked before the output, so a failed run shows Node's own error text
    // instead of a confusing difference.
    ASSERT_EQ(node.status, 0) << node.err;
    // console.log ends its output with a newline, which the value from eval() lacks.
    EXPECT_EQ(ours + "\n", node.out);
}

TEST(TextEncoding, InstallKeepsFunctionsAndRefusesOtherValues) {
    // The encoders are switched off here so that the constructor does not install them before the
    // script has set up its own globals.
    ScriptContext mine({.intrinsics = false, .text_encoding = false});
    // The two globals take different paths: an existing function is kept, while null counts as
    // absent and is replaced.
    mine.eval("globalThis.TextEncoder = function Mine() {}; globalThis.TextDecoder = null;");
    ASSERT_TRUE(install_text_encoding(mine.ctx()).has_value());
    EXPECT_EQ(mine.eval("TextEncoder.name + ' ' + new TextDecoder().encoding"), "Mine utf-8");
    // Installing twice changes nothing.
    mine.eval("var before = TextDecoder;");
    // The second call finds functions under both names and returns early, so the constructor's
    // identity is preserved.
    ASSERT_TRUE(install_text_encoding(mine.ctx()).has_value());
    EXPECT_EQ(mine.eval("before === TextDecoder"), "true");

    ScriptContext taken({.intrinsics = false, .text_encoding = false});
    // A number is neither absent nor callable, so installation has to fail instead of overwriting
    // it.
    taken.eval("globalThis.TextEncoder = 5;");
    const auto installed = install_text_encoding(taken.ctx());
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(message(installed.error()), "Error converting from js 'int' into type 'function'");
    // TextEncoder is handled first and its failure stops the work, so TextDecoder must still be
    // missing.
    EXPECT_EQ(taken.eval("typeof TextDecoder"), "undefined");
}

} // namespace
} // namespace editor::plugins
