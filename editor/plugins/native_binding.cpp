/*
 * Wraps the QuickJS C API so that new values are held by a JsValue until they are handed on, and a
 * failed creation or definition comes back as a ScriptError instead of a pending exception. The
 * throwing helpers go the other way: they raise a TypeError in the script and return the value a
 * native function has to return then. Constructors are built on top of native functions. For typed
 * arrays, one function lends out the memory of an existing view and another makes a new array
 * whose storage lives as long as its buffer.
 */
#include "editor/plugins/native_binding.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

namespace editor::plugins {

std::string_view kind_name(JSContext* ctx, JSValueConst value) {
    switch (JS_VALUE_GET_TAG(value)) {
    case JS_TAG_UNDEFINED:
        return "undefined";
    case JS_TAG_NULL:
        return "null";
    case JS_TAG_BOOL:
        return "bool";
    case JS_TAG_INT:
        return "int";
    case JS_TAG_FLOAT64:
        return "float";
    case JS_TAG_STRING:
        return "string";
    case JS_TAG_SYMBOL:
        return "symbol";
    case JS_TAG_MODULE:
        return "module";
    case JS_TAG_BIG_INT:
        return "big_int";
    case JS_TAG_UNINITIALIZED:
        return "uninitialized";
    case JS_TAG_OBJECT:
        break;
    default:
        return "Unknown type";
    }
    // Proxies first: asking a proxy whether it is an array consults its target.
    if (JS_IsProxy(value)) {
        return "proxy";
    }
    if (JS_IsArray(ctx, value) > 0) {
        return "array";
    }
    // A constructor is callable as well, so it is tested before plain functions; the other way
    // round a class would be reported as "function".
    if (JS_IsConstructor(ctx, value)) {
        return "constructor";
    }
    if (JS_IsFunction(ctx, value)) {
        return "function";
    }
    if (JS_IsPromise(value)) {
        return "promise";
    }
    if (JS_IsError(ctx, value)) {
        return "exception";
    }
    return "object";
}

JSValue throw_count_error(JSContext* ctx, int passed, int expected) {
    const std::string text =
        fmt::format("Error calling function with {} argument(s) while {} where expected", passed, expected);
    return JS_ThrowTypeError(ctx, "%s", text.c_str());
}

ScriptError conversion_error(std::string_view given, std::string_view expected) {
    return {ScriptErrorKind::Conversion,
            fmt::format("Error converting from js '{}' into type '{}'", given, expected)};
}

JSValue throw_conversion_error(JSContext* ctx, std::string_view given, std::string_view expected) {
    // The text is passed as an argument of "%s", so a percent sign in a kind or type name is not
    // read as a format directive.
    return JS_ThrowTypeError(ctx, "%s", conversion_error(given, expected).detail.c_str());
}

namespace {

std::expected<void, ScriptError> set_name(JSContext* ctx, JSValueConst function, std::string_view name) {
    JsValue text(ctx, JS_NewStringLen(ctx, name.data(), name.size()));
    if (text.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    // The definition takes over the string even when it fails, hence release(). With the
    // configurable flag alone, scripts see a name that is neither writable nor enumerable, as on
    // built-in functions.
    if (JS_DefinePropertyValueStr(ctx, function, "name", text.release(), JS_PROP_CONFIGURABLE) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

} // namespace

std::expected<JsValue, ScriptError> new_native_function(JSContext* ctx, std::string_view name, int length,
                                                        NativeFunction function, int magic,
                                                        std::span<const JSValueConst> data) {
    // QuickJS defines `length` as configurable only: neither writable nor
    // enumerable.
    JsValue result(ctx, JS_NewCFunctionData(ctx, function, length, magic, static_cast<int>(data.size()),
                                            const_cast<JSValueConst*>(data.data())));
    if (result.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    if (auto named = set_name(ctx, result.get(), name); !named) {
        return std::unexpected(named.error());
    }
    return result;
}

std::expected<JsValue, ScriptError> new_native_constructor(JSContext* ctx, std::string_view name, int length,
                                                           NativeFunction function) {
    JsValue prototype(ctx, JS_NewObject(ctx));
    if (prototype.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    const JSValueConst data[] = {prototype.get()};
    auto constructor = new_native_function(ctx, name, length, function, 0, data);
    if (!constructor) {
        return constructor;
    }
    // Without this bit QuickJS refuses `new` on the function with a TypeError.
    JS_SetConstructorBit(ctx, constructor->get(), true);
    // `prototype` (fixed) on the function, `constructor` (writable,
    // configurable) on the prototype.
    JS_SetConstructor(ctx, constructor->get(), prototype.get());
    return constructor;
}

std::expected<void, ScriptError> define_data_property(JSContext* ctx, JSValueConst object,
                                                      std::string_view name, JsValue value) {
    const JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    // JS_DefinePropertyValue frees the value on failure too, so it must be released here and not
    // freed again. JS_PROP_THROW turns a refused definition, for example on a frozen object, into
    // an exception and a negative status; without it the refusal would return 0 and pass for
    // success below.
    const int status =
        JS_DefinePropertyValue(ctx, object, atom, value.release(), JS_PROP_C_W_E | JS_PROP_THROW);
    JS_FreeAtom(ctx, atom);
    if (status < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

TypedArrayMemory typed_array_memory(JSContext* ctx, JSValueConst typed_array) {
    TypedArrayMemory memory;
    std::size_t offset = 0;
    std::size_t length = 0;
    JsValue buffer(ctx, JS_GetTypedArrayBuffer(ctx, typed_array, &offset, &length, nullptr));
    if (buffer.is_exception()) {
        // Detached: QuickJS has thrown its own error, which the caller replaces.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return memory;
    }
    std::size_t size = 0;
    std::uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer.get());
    // The offset is compared first so that size - offset cannot wrap around. With a buffer of 8
    // bytes, an offset of 4 and a length of 8, the last test is 8 > 4 and the view is reported as
    // not accessible.
    if (data == nullptr || offset > size || length > size - offset) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return memory;
    }
    // The pointer is borrowed: the local reference to the buffer ends on return, so the memory may
    // be used only while the caller keeps the typed array alive and its buffer attached.
    memory.data = data + offset;
    memory.byte_length = length;
    memory.accessible = true;
    memory.immutable = JS_IsImmutableArrayBuffer(buffer.get());
    return memory;
}

float to_binary32(double value) {
    // Halfway between the largest float and 2^128: from here on the nearest
    // (ties to even) is infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value >= kOverflow) {
        return std::numeric_limits<float>::infinity();
    }
    if (value <= -kOverflow) {
        return -std::numeric_limits<float>::infinity();
    }
    // Values above the largest float but below the halfway point round down to it, so 3.4028235e38
    // gives the largest float and not infinity. Settling this here leaves only values within
    // float's range, or NaN, for the cast below.
    if (value > kLargest) {
        return std::numeric_limits<float>::max();
    }
    if (value < -kLargest) {
        return -std::numeric_limits<float>::max();
    }
    // In range, or NaN: the hardware conversion rounds to nearest and keeps a
    // NaN a NaN.
    return static_cast<float>(value);
}

namespace {

// Called when the array buffer is freed. It gets the runtime and no context, and has to match the
// js_mallocz that made the storage.
void free_runtime_storage(JSRuntime* rt, void*, void* ptr) {
    js_free_rt(rt, ptr);
}

} // namespace

JSValue new_zeroed_typed_array(JSContext* ctx, JSTypedArrayKind kind, std::size_t bytes,
                               std::uint8_t** storage) {
    // At least one byte: a zero-size request may come back as no storage.
    auto* data = static_cast<std::uint8_t*>(js_mallocz(ctx, bytes == 0 ? 1 : bytes));
    if (data == nullptr) {
        return JS_EXCEPTION; // out of memory already thrown
    }
    JSValue buffer = JS_NewArrayBuffer(ctx, data, bytes, free_runtime_storage, nullptr, false);
    if (JS_IsException(buffer)) {
        js_free(ctx, data); // a buffer that was never made does not free its storage
        return buffer;
    }
    JSValue array = JS_NewTypedArrayOnBuffer(ctx, buffer, kind);
    // The typed array holds its own reference to the buffer. If making the array failed, this was
    // the last reference, and dropping it frees the storage through free_runtime_storage.
    JS_FreeValue(ctx, buffer);
    if (!JS_IsException(array) && storage != nullptr) {
        *storage = data;
    }
    return array;
}

} // namespace editor::plugins
