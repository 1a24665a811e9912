/*
 * Learns a promise's outcome by passing two native callbacks to its `then` and running queued jobs
 * until one of them has reported. The callbacks and the loop share one script array, the holder:
 * slot 0 gets the outcome number, slot 1 the value. The loop looks at slot 0 before each job, so
 * no further job runs once the outcome is there.
 */
#include "editor/plugins/promise_wait.h"

#include "editor/plugins/native_binding.h"

#include <array>

namespace editor::plugins {

namespace {

// then-callback: records [outcome, value] in the holder array data[0];
// outcome 1 for fulfilled, 2 for rejected (the magic number).
JSValue on_settled(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic, JSValue* data) {
    // The argument is only borrowed and the property write below consumes a reference, so the
    // value needs one of its own.
    const JSValue value = argc > 0 ? JS_DupValue(ctx, argv[0]) : JS_UNDEFINED;
    JS_SetPropertyUint32(ctx, data[0], 1, value);
    // Written last because the waiting loop polls slot 0: once a number is there, slot 1 already
    // holds its value.
    JS_SetPropertyUint32(ctx, data[0], 0, JS_NewInt32(ctx, magic));
    return JS_UNDEFINED;
}

} // namespace

std::expected<JsValue, ScriptError> wait_for_promise(JSContext* ctx, JSValueConst promise) {
    JsValue holder(ctx, JS_NewArray(ctx));
    if (holder.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    const std::array<JSValueConst, 1> data{holder.get()};
    auto fulfilled = new_native_function(ctx, "", 1, on_settled, 1, data);
    if (!fulfilled) {
        return std::unexpected(fulfilled.error());
    }
    auto rejected = new_native_function(ctx, "", 1, on_settled, 2, data);
    if (!rejected) {
        return std::unexpected(rejected.error());
    }
    JsValue then(ctx, JS_GetPropertyStr(ctx, promise, "then"));
    if (then.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    const std::array<JSValueConst, 2> callbacks{fulfilled->get(), rejected->get()};
    auto chained = call_function(ctx, then.get(), promise, callbacks);
    if (!chained) {
        return std::unexpected(chained.error());
    }

    JSRuntime* runtime = JS_GetRuntime(ctx);
    for (;;) {
        JsValue outcome(ctx, JS_GetPropertyUint32(ctx, holder.get(), 0));
        if (JS_VALUE_GET_TAG(outcome.get()) == JS_TAG_INT) {
            JsValue value(ctx, JS_GetPropertyUint32(ctx, holder.get(), 1));
            if (JS_VALUE_GET_INT(outcome.get()) == 1) {
                return value;
            }
            ScriptError error{ScriptErrorKind::Exception, {}};
            if (const char* text = JS_ToCString(ctx, value.get())) {
                error.detail = text;
                JS_FreeCString(ctx, text);
            } else {
                // The conversion itself threw, as it does for a symbol. Its exception is dropped
                // so that it does not stay pending, and the detail stays empty.
                JS_FreeValue(ctx, JS_GetException(ctx));
            }
            return std::unexpected(std::move(error));
        }
        if (!JS_IsJobPending(runtime)) {
            return std::unexpected(ScriptError{ScriptErrorKind::DeadLock, {}});
        }
        JSContext* job_context = nullptr;
        // A job may belong to another context of the same runtime, so its exception is taken from
        // that one.
        if (JS_ExecutePendingJob(runtime, &job_context) < 0) {
            return std::unexpected(take_exception(job_context != nullptr ? job_context : ctx));
        }
    }
}

} // namespace editor::plugins
