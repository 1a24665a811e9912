// The host's JSON text of plain script data: the bytes JSON.stringify gives
// of the same value in the same interpreter, and none for anything that is
// not plain data, without running any of the script's code.
#include "editor/plugins/plain_json.h"
#include "editor/plugins/tests/script_context.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::plugins {
namespace {

using testing::ScriptContext;

std::optional<std::string> plain_text_of(ScriptContext& context, const std::string& expression) {
    auto value = eval_script(context.ctx(), "(" + expression + ")");
    EXPECT_TRUE(value) << expression;
    return value ? plain_json_text(context.ctx(), value->get()) : std::nullopt;
}

TEST(PlainJson, WritesWhatJsonStringifyWritesOfPlainData) {
    ScriptContext context;
    const char* const values[] = {
        R"({})",
        R"([])",
        R"({b: 1, 2: 2, a: [], 1: {}})",
        R"([1, -0, 1e21, 5e-7, 0.1, 1.5e300, -2.5, 2 ** 31, 2 ** 53, 2 ** 53 + 2, 2 ** 60, -(2 ** 52) - 0.5])",
        R"([NaN, Infinity, -Infinity, 123456789012, true, false, null, undefined, Symbol("s")])",
        R"({kept: 1, gone: undefined, symbol: Symbol("s"), last: "x"})",
        R"({s: "q\"b\\ \b\f\n\r\t\u0000\u0001\u001f\u007f é € 😀 \ud800 \udc00x \u2028\u2029 \udbff\udfff"})",
        R"({"": 0, "\u0000key": 1, "k\"\\ey": 2, "é": 3, ["__proto__"]: 4, "\ud800": 5})",
        R"({rows: Array.from({length: 300}, (_, i) => ({id: "r" + i, start100ns: i * 1e7, groups: {p: ["xx", "a"]}}))})",
        R"(JSON.parse('{"a":[1,{"b":[{"c":{"d":[]}}]}],"e":"f"}'))",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string stringified = context.eval(std::string("JSON.stringify(") + value + ")");
        EXPECT_EQ(plain_text_of(context, value), std::optional(stringified));
    }
}

TEST(PlainJson, AnythingButPlainDataIsLeftToTheScript) {
    ScriptContext context;
    const char* const values[] = {
        R"({when: new Date(0)})",
        R"({f0: new Float32Array(2)})",
        R"({bytes: new Uint8Array(1)})",
        R"({raw: new ArrayBuffer(2)})",
        R"({ints: new Int16Array(2)})",
        R"({p: new Proxy({}, {})})",
        R"([new Proxy([], {})])",
        R"({o: Object.create(null)})",
        R"({o: new (class Labelled {})()})",
        R"({list: [1, , 3]})",
        R"({f() {}})",
        R"({n: 10n})",
        R"({boxed: new String("x")})",
        R"({map: new Map()})",
        R"({error: new Error("e")})",
        R"({nested: {toJSON: 5}})",
        R"(Object.defineProperty([1], 0, {get() { return 1; }}))",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(plain_text_of(context, value), std::nullopt);
    }
    // Nesting: 256 levels are the limit.
    EXPECT_TRUE(plain_text_of(context, "JSON.parse('['.repeat(256) + ']'.repeat(256))"));
    EXPECT_EQ(plain_text_of(context, "JSON.parse('['.repeat(257) + ']'.repeat(257))"), std::nullopt);
    EXPECT_EQ(plain_text_of(context, "(() => { const a = []; a.push(a); return a; })()"), std::nullopt);
}

// Getters, toJSON methods and proxy traps are the script's code: none of it
// runs, and data that would run it is left to the script.
TEST(PlainJson, RunsNoneOfTheScriptsCode) {
    ScriptContext context;
    context.eval("globalThis.calls = 0;");
    const char* const values[] = {
        R"({get x() { calls++; return 1; }})",
        R"({o: {toJSON() { calls++; return 1; }}})",
        R"({p: new Proxy({}, {ownKeys() { calls++; return []; }, getPrototypeOf() { calls++; return null; }})})",
        R"([new Proxy(() => 1, {get() { calls++; return undefined; }})])",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(plain_text_of(context, value), std::nullopt);
    }
    EXPECT_EQ(context.eval("calls"), "0");

    // A toJSON on either prototype reaches every copy the script would
    // write, so nothing is plain while one is there.
    for (const char* prototype : {"Object.prototype", "Array.prototype"}) {
        SCOPED_TRACE(prototype);
        context.eval(std::string(prototype) + ".toJSON = function () { calls++; return 1; };");
        EXPECT_EQ(plain_text_of(context, "{a: [1]}"), std::nullopt);
        context.eval(std::string("delete ") + prototype + ".toJSON;");
    }
    EXPECT_EQ(plain_text_of(context, "{a: [1]}"), std::optional<std::string>(R"({"a":[1]})"));
    EXPECT_EQ(context.eval("calls"), "0");
}

} // namespace
} // namespace editor::plugins
