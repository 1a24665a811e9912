/*
 * Runs test scripts in a private QuickJS runtime and reports each outcome as a plain string. The
 * constructor creates the runtime and context, installs the chosen features and then adds
 * `__detach`, so scripts passed to eval() find them in place. Globals persist between eval() calls
 * on one object, and host-backed arrays borrow its memory.
 */
#include "editor/plugins/tests/script_context.h"

#include "editor/plugins/js_value.h"
#include "editor/plugins/simd/intrinsics.h"
#include "editor/plugins/text_encoding.h"

#include <gtest/gtest.h>

namespace editor::plugins::testing {

namespace {

// __detach(buffer): detaches an ArrayBuffer as the host may do with lent
// buffers.
JSValue detach(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc > 0) {
        JS_DetachArrayBuffer(ctx, argv[0]);
    }
    return JS_UNDEFINED;
}

std::string text_of(JSContext* ctx, JSValueConst value) {
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, value);
    if (text == nullptr) {
        // String conversion can itself throw, as for a Symbol. The pending exception is dropped so
        // that it does not leak into the next evaluation.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return "<no text>";
    }
    std::string result(text, length);
    JS_FreeCString(ctx, text);
    return result;
}

} // namespace

ScriptContext::ScriptContext(Options options) {
    runtime_ = JS_NewRuntime();
    ctx_ = JS_NewContext(runtime_);
    if (options.intrinsics) {
        auto registered = plugins::simd::register_simd_intrinsics(ctx_);
        EXPECT_TRUE(registered.has_value());
    }
    if (options.text_encoding) {
        auto installed = plugins::install_text_encoding(ctx_);
        EXPECT_TRUE(installed.has_value());
    }
    JSValue global = JS_GetGlobalObject(ctx_);
    JS_SetPropertyStr(ctx_, global, "__detach", JS_NewCFunction(ctx_, detach, "__detach", 1));
    JS_FreeValue(ctx_, global);
}

ScriptContext::~ScriptContext() {
    // The context belongs to the runtime, so it has to go first.
    JS_FreeContext(ctx_);
    JS_FreeRuntime(runtime_);
}

std::string ScriptContext::eval(std::string_view source) {
    // JS_Eval needs a terminating zero after the source, which a string_view does not promise.
    const std::string text(source);
    JSValue result =
        JS_Eval(ctx_, text.c_str(), text.size(), "<test>", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    if (JS_IsException(result)) {
        JSValue exception = JS_GetException(ctx_);
        std::string message = "throws " + text_of(ctx_, exception);
        JS_FreeValue(ctx_, exception);
        return message;
    }
    std::string value = text_of(ctx_, result);
    JS_FreeValue(ctx_, result);
    return value;
}

void ScriptContext::define_host_float_array(const char* global, std::size_t count, std::size_t byte_offset) {
    ASSERT_LE(byte_offset + count * sizeof(float), sizeof host_bytes_);
    // Without a free function the engine borrows these bytes and the object keeps owning them.
    JSValue buffer =
        JS_NewArrayBuffer(ctx_, host_bytes_ + byte_offset, count * sizeof(float), nullptr, nullptr, false);
    JSValue array = JS_NewTypedArrayOnBuffer(ctx_, buffer, JS_TYPED_ARRAY_FLOAT32);
    JS_FreeValue(ctx_, buffer);
    ASSERT_FALSE(JS_IsException(array));
    JSValue object = JS_GetGlobalObject(ctx_);
    // Setting the property takes over `array`, so it is not freed here.
    JS_SetPropertyStr(ctx_, object, global, array);
    JS_FreeValue(ctx_, object);
}

} // namespace editor::plugins::testing
