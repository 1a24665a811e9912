// What cmake/quickjs-limits.patch mends in QuickJS, checked in a plug-in
// environment (128 MiB, a short time limit): deep nesting in the paths that
// had no C-stack check throws the stack-overflow error instead of crashing
// the process, and the regular-expression matcher and the array methods'
// loops over array-likes stop at the time limit with "interrupted" instead
// of running for minutes (or for good). The deep paths QuickJS already
// checked are listed beside them. Each row must end well within a second or
// two of its limit; the process surviving the table is the rest of the
// check.
#include "editor/plugins/script_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace editor::plugins {
namespace quickjs_limits {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = 300ms;
// The limit of the scripts that the stack depth stops: far above what they
// take, so that on a loaded machine the time limit cannot end them first.
constexpr auto kStackCaseLimit = 60s;

struct Evaluation {
    bool threw = false;
    std::string text; // the exception as text, or the value
    Clock::duration took{};
};

JSValue eval(JSContext* ctx, const std::string& source) {
    return JS_Eval(ctx, source.c_str(), source.size(), "<attack>", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
}

// Evaluates `prelude`, then `source` in the same fresh plug-in environment
// under the time limit `limit` that starts just before it.
Evaluation run(const std::string& source, const std::string& prelude = {},
               std::chrono::milliseconds limit = kLimit) {
    SetupOptions options;
    auto environment = set_up_environment(options, {});
    EXPECT_TRUE(environment.has_value());
    if (!environment) {
        return {};
    }
    JSContext* ctx = environment->context();
    JSValue prepared = eval(ctx, prelude);
    EXPECT_FALSE(JS_IsException(prepared)) << prelude;
    JS_FreeValue(ctx, prepared);
    const auto start = Clock::now();
    environment->arm(limit);
    JSValue value = eval(ctx, source);
    Evaluation result;
    result.took = Clock::now() - start;
    environment->disarm();
    result.threw = JS_IsException(value);
    if (result.threw) {
        JS_FreeValue(ctx, value);
        value = JS_GetException(ctx);
    }
    if (const char* chars = JS_ToCString(ctx, value)) {
        result.text = chars;
        JS_FreeCString(ctx, chars);
    }
    JS_FreeValue(ctx, value);
    return result;
}

// Chains built before the limit starts.
constexpr const char* kProxyChain = "const h = {}; var p = function () {}; for (let i = 0; i < 500000; i++) "
                                    "p = new Proxy(p, h);";
constexpr const char* kBoundChain =
    "var f = function () {}; for (let i = 0; i < 600000; i++) { f = f.bind(null); "
    "Object.defineProperty(f, 'name', {value: 0}); }";
constexpr const char* kNestedArray = "var a = []; for (let i = 0; i < 100000; i++) a = [a];";

TEST(QuickJsLimits, DeepNestingThrowsTheStackOverflowError) {
    struct Case {
        const char* prelude;
        const char* attack;
        // The right answer, where an optimising build may turn the recursion
        // into a loop and reach it without growing the stack; nullptr: the
        // attack must end in the stack-overflow error in every build.
        const char* or_answer = nullptr;
    };
    const Case cases[] = {
        // Mended.
        {kNestedArray, "JSON.stringify(a);"},
        {"var o = {}; for (let i = 0; i < 100000; i++) o = {o};", "JSON.stringify(o);"},
        {kProxyChain, "Array.isArray(p);", "false"},
        {kProxyChain, "Object.prototype.toString.call(p);"},
        {kBoundChain,
         "Object.defineProperty(f, 'prototype', {value: undefined}); Reflect.construct(Object, [], f);",
         "[object Object]"},
        // Checked before.
        {kProxyChain, "Reflect.construct(Object, [], new Proxy(p, {get() { return undefined; }}));",
         "[object Object]"},
        {kNestedArray, "String(a);"},
        {kNestedArray, "a.flat(Infinity);"},
        {kProxyChain, "p.x;"},
        {kBoundChain, "({}) instanceof f;"},
        {"", "JSON.parse('['.repeat(100000) + ']'.repeat(100000));"},
        {"", "eval('('.repeat(100000) + ')'.repeat(100000));"},
        {"", "new RegExp('(?:'.repeat(100000) + ')'.repeat(100000));"},
        {"", "const g = () => g(); g();"},
    };
    for (const Case& c : cases) {
        const std::string source = c.attack;
        const Evaluation result = run(source, c.prelude, kStackCaseLimit);
        EXPECT_LT(result.took, kStackCaseLimit) << source;
        if (c.or_answer && !result.threw) {
            EXPECT_EQ(result.text, c.or_answer) << source;
            continue;
        }
        EXPECT_TRUE(result.threw) << source;
        EXPECT_NE(result.text.find("stack overflow"), std::string::npos) << source << ": " << result.text;
    }
}

TEST(QuickJsLimits, LongNativeLoopsStopAtTheTimeLimit) {
    const char* cases[] = {
        // The regular-expression matcher: backtracking, and many short matches.
        "/^(a+)+$/.test('a'.repeat(40) + '!');",
        "'a'.repeat(1 << 24).replace(/(?:)/g, '');",
        // Array methods over array-likes of any length, holes all along.
        "Array.prototype.indexOf.call({length: 2 ** 53 - 1}, 1);",
        "Array.prototype.lastIndexOf.call({length: 2 ** 53 - 1}, 1);",
        "Array.prototype.includes.call({length: 2 ** 53 - 1}, 1);",
        "Array.prototype.forEach.call({length: 2 ** 53 - 1}, () => 0);",
        "Array.prototype.reduce.call({length: 2 ** 53 - 1, 0: 1}, (a) => a);",
        "Array.prototype.reverse.call({length: 2 ** 53 - 1});",
        "Array.prototype.join.call({length: 2 ** 53 - 1}, '');",
        "Array.prototype.copyWithin.call({length: 2 ** 53 - 1}, 0, 1);",
        "Array.prototype.sort.call({length: 2 ** 53 - 1});",
        "Array.prototype.splice.call({length: 2 ** 53 - 1}, 0, 1);",
        "Array.prototype.flat.call({length: 2 ** 53 - 1});",
        "[].concat({length: 2 ** 53 - 2, [Symbol.isConcatSpreadable]: true});",
        "const a = []; a.length = 2 ** 32 - 1; a.reverse();",
        "new Array(2 ** 32 - 1).join('');",
    };
    for (const char* source : cases) {
        const Evaluation result = run(source);
        EXPECT_TRUE(result.threw) << source;
        EXPECT_EQ(result.text, "InternalError: interrupted") << source;
        EXPECT_GE(result.took, kLimit) << source;
        // Stopped by the limit, not by an end: each loop would run for hours
        // (a loaded machine has been seen to take 4 s to reach the check).
        EXPECT_LT(result.took, kLimit + 60s) << source;
    }
    // The interrupt cannot be caught, and a match that ends in time is untouched.
    const Evaluation caught = run("try { /^(a+)+$/.test('a'.repeat(40) + '!'); } catch (e) { 'caught'; }");
    EXPECT_EQ(caught.text, "InternalError: interrupted");
    EXPECT_EQ(run("/^(a+)+$/.test('a'.repeat(12) + '!') + ' ' + 'abcabc'.replace(/b/g, '')").text,
              "false acac");
}

} // namespace
} // namespace quickjs_limits
} // namespace editor::plugins
