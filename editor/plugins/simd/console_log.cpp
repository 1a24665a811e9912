/*
 * Gives scripts a `console.log` that writes to the process's standard output. A call turns its
 * arguments into text one by one through console_text, joins them with spaces and writes the
 * result as one line. Where a string conversion or the read of an error's field throws, the
 * exception is cleared and an empty or placeholder text is used, so that the rest of the line is
 * still logged.
 */
#include "editor/plugins/simd/console_log.h"

#include "base/numeric.h"
#include "editor/plugins/native_binding.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace editor::surface::simd {

using plugins::JsValue;

namespace {

std::string number_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return base::shortest_fixed_text(value); // "inf", "-inf", "-0" included
}

// A string property of an error object, or "<absent>".
std::string error_field(JSContext* ctx, JSValueConst error, const char* name) {
    JsValue field(ctx, JS_GetPropertyStr(ctx, error, name));
    if (field.is_exception()) {
        // Clears the exception that a throwing getter left, which would otherwise stay pending in
        // the context.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return "<absent>";
    }
    if (!JS_IsString(field.get())) {
        return "<absent>";
    }
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, field.get());
    if (text == nullptr) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return "<absent>";
    }
    std::string result(text, length);
    JS_FreeCString(ctx, text);
    return result;
}

JSValue console_log(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue*) {
    // Built completely before the stream is locked: reading an error's fields can run a script
    // getter, which may log a line of its own. Without arguments the line is just the newline.
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line.push_back(' ');
        }
        line += console_text(ctx, argv[i]);
    }
    line.push_back('\n');
    // One whole line under the stream's lock, so lines of several threads
    // never mix. A failed write does not reach the script.
    flockfile(stdout);
    fwrite_unlocked(line.data(), 1, line.size(), stdout);
    fflush_unlocked(stdout);
    funlockfile(stdout);
    return JS_UNDEFINED;
}

} // namespace

std::string console_text(JSContext* ctx, JSValueConst value) {
    const std::string_view kind = plugins::kind_name(ctx, value);
    switch (JS_VALUE_GET_TAG(value)) {
    case JS_TAG_STRING: {
        std::size_t length = 0;
        const char* text = JS_ToCStringLen(ctx, &length, value);
        if (text == nullptr) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return {};
        }
        // Taken by length, so a zero character inside the string does not cut it short.
        std::string result(text, length);
        JS_FreeCString(ctx, text);
        return result;
    }
    case JS_TAG_INT:
        // Integers share the path of doubles; a 32-bit integer fits a double exactly, so no digit
        // is lost.
        return number_text(JS_VALUE_GET_INT(value));
    case JS_TAG_FLOAT64:
        return number_text(JS_VALUE_GET_FLOAT64(value));
    case JS_TAG_BOOL:
        return JS_VALUE_GET_BOOL(value) ? "true" : "false";
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL:
    case JS_TAG_UNINITIALIZED:
    case JS_TAG_MODULE:
        return fmt::format("{} {}", kind, kind);
    case JS_TAG_BIG_INT:
        return "big_int bigint";
    case JS_TAG_SYMBOL:
    case JS_TAG_OBJECT:
        break;
    default:
        return "Unknown type unknown";
    }
    if (kind == "exception") {
        return fmt::format("exception message: {} stack: {}", error_field(ctx, value, "message"),
                           error_field(ctx, value, "stack"));
    }
    // The address tells apart two live objects of the same kind.
    return fmt::format("{} {}", kind, JS_VALUE_GET_PTR(value));
}

std::expected<void, plugins::ScriptError> install_console(JSContext* ctx, JSValueConst global) {
    JsValue console(ctx, JS_NewObject(ctx));
    if (console.is_exception()) {
        return std::unexpected(plugins::take_allocation_failure(ctx));
    }
    auto log = plugins::new_native_function(ctx, "log", 0, console_log);
    if (!log) {
        return std::unexpected(log.error());
    }
    // JS_SetPropertyStr consumes the value even when it fails, hence the release calls. If the
    // first write fails, the second is not evaluated and `console` still owns its object.
    if (JS_SetPropertyStr(ctx, console.get(), "log", log->release()) < 0 ||
        JS_SetPropertyStr(ctx, global, "console", console.release()) < 0) {
        return std::unexpected(plugins::take_exception(ctx));
    }
    return {};
}

} // namespace editor::surface::simd
