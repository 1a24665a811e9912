// The host kernel's behaviour suite (host_kernel_suite.js) in the editor's own
// script contexts and under Node with the kernel in a fresh `vm` context, and
// the globals that evaluating the kernel adds.
#include "editor/plugins/host_kernel.h"
#include "editor/plugins/promise_wait.h"
#include "editor/plugins/script_setup.h"
#include "editor/plugins/tests/script_context.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace editor::plugins {
namespace {

// Checks the kernel in two hosts. In the editor, one environment lists the test names, then each
// name runs in a new environment, where the promise it returns is awaited and its value compared
// with "ok". Under Node, a child process gets the kernel as a temporary file and is judged by its
// exit status and output. The last tests start from a bare script context and evaluate the kernel
// themselves, so they can look at the globals before and after.
const std::string kSuitePath = VELMORA_SOURCE_DIR "/editor/plugins/tests/host_kernel_suite.js";
const std::string kRunnerPath = VELMORA_SOURCE_DIR "/editor/plugins/tests/run_host_kernel_suite.js";

// A failed conversion leaves an exception pending in the context, so it is taken and freed here
// before later calls use that context. The marker returned then cannot equal "ok", so the caller's
// comparison fails.
std::string text_of(JSContext* ctx, JSValueConst value) {
    const char* text = JS_ToCString(ctx, value);
    if (text == nullptr) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return "<no text>";
    }
    std::string result(text);
    JS_FreeCString(ctx, text);
    return result;
}

// A plug-in environment (steps 1 to 7) holding the suite.
ScriptEnvironment suite_environment(const std::string& suite) {
    SetupOptions options;
    options.deadline = kScriptTimeLimit;
    auto environment = set_up_environment(options, {});
    EXPECT_TRUE(environment.has_value()) << message(environment.error());
    auto evaluated = eval_script(environment->context(), suite, "<suite>");
    EXPECT_TRUE(evaluated.has_value()) << evaluated.error().detail;
    // The dereferenced result is an lvalue, so without the move this return would ask for a copy
    // of the environment.
    return std::move(*environment);
}

std::vector<std::string> names_of(const std::string& suite) {
    ScriptEnvironment environment = suite_environment(suite);
    auto names = eval_script(environment.context(), "JSON.stringify(__kernelSuite.names())");
    EXPECT_TRUE(names.has_value());
    std::string list = text_of(environment.context(), names->get());
    std::vector<std::string> result;
    // A JSON array of plain test names (no quotes or escapes inside them).
    for (std::size_t at = list.find('"'); at != std::string::npos; at = list.find('"', at + 1)) {
        // For ["ab","c"] the first pass has at = 1 and end = 4, giving "ab"; the next opening
        // quote is found at 6.
        const std::size_t end = list.find('"', at + 1);
        result.push_back(list.substr(at + 1, end - at - 1));
        // Stepping to the closing quote keeps the next search from taking it as an opening one,
        // which would yield the comma as a name.
        at = end;
    }
    return result;
}

TEST(HostKernel, SuitePassesInEditorContexts) {
    const std::string suite = test_support::read_file(kSuitePath);
    const std::vector<std::string> names = names_of(suite);
    // Without this floor an empty list would skip the loop and pass.
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        // A new environment per name keeps globals changed by one test away from the next.
        ScriptEnvironment environment = suite_environment(suite);
        JSContext* ctx = environment.context();
        JsValue run_name(ctx, JS_NewStringLen(ctx, name.data(), name.size()));
        auto run = eval_script(ctx, "__kernelSuite.run");
        ASSERT_TRUE(run.has_value());
        // The array only borrows the value; run_name owns it and must outlive the call.
        const std::array<JSValueConst, 1> args{run_name.get()};
        auto promise = call_function(ctx, run->get(), JS_UNDEFINED, args);
        ASSERT_TRUE(promise.has_value()) << name;
        auto outcome = wait_for_promise(ctx, promise->get());
        ASSERT_TRUE(outcome.has_value()) << name << ": " << message(outcome.error());
        EXPECT_EQ(text_of(ctx, outcome->get()), "ok") << name;
    }
}

TEST(HostKernel, SuitePassesUnderNode) {
    ASSERT_TRUE(test_support::require_tool("node"));
    test_support::TempDir dir;
    // Node runs the text the editor carries, not the source file.
    test_support::write_file(dir / "kernel.js", host_kernel_source());
    const auto result = test_support::run({"node", kRunnerPath, (dir / "kernel.js").string(), kSuitePath});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("FAIL"), std::string::npos) << result.out;
    // Empty output would satisfy the check for FAIL, so one known test must be seen to pass.
    EXPECT_NE(result.out.find("ok kernel adds exactly its globals"), std::string::npos) << result.out;
}

TEST(HostKernel, CarriedTextIsTheSourceFile) {
    EXPECT_EQ(host_kernel_source(),
              test_support::read_file(VELMORA_SOURCE_DIR "/editor/plugins/host_kernel.js"));
}

TEST(HostKernel, EvaluationAddsExactlyItsGlobals) {
    testing::ScriptContext context;
    const char* names = "Object.getOwnPropertyNames(globalThis).sort().join()";
    const std::string before = context.eval(names);
    ASSERT_TRUE(evaluate_host_kernel(context.ctx()).has_value());
    const std::string after = context.eval(names);
    std::vector<std::string> added;
    std::string name;
    // The added comma ends the last name, which would otherwise never be compared.
    for (char c : after + ",") {
        if (c != ',') {
            name += c;
            continue;
        }
        // Commas on both sides make only whole names match: ",Time," is not found in ",Timer,".
        if (("," + before + ",").find("," + name + ",") == std::string::npos) {
            added.push_back(name);
        }
        name.clear();
    }
    std::sort(added.begin(), added.end());
    // Listed in byte order, as std::sort leaves the names: capitals, then underscore, then small
    // letters.
    const std::vector<std::string> expected{
        "Time",     "__VELmoraPluginSchemaRev", "__clearBufs", "__clearOutBufs", "__getOutBuf", "__loadBuf",
        "__plugin", "__velmoraSchemaVersion",   "plugin"};
    EXPECT_EQ(added, expected);
}

TEST(HostKernel, KeepsAnExistingTimeAndSchemaVersion) {
    testing::ScriptContext context;
    // Both values must be set before the kernel is evaluated, since the test is whether it leaves
    // them alone.
    context.eval("globalThis.Time = 'mine'; globalThis.__velmoraSchemaVersion = 7;");
    ASSERT_TRUE(evaluate_host_kernel(context.ctx()).has_value());
    EXPECT_EQ(context.eval("[Time, __velmoraSchemaVersion].join()"), "mine,7");
}

} // namespace
} // namespace editor::plugins
