// The thin layer between QuickJS and the functions the editor gives to
// scripts: native functions and constructors, the names of value kinds, the
// two TypeError templates and checked access to typed-array memory.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace editor::plugins {

// The kind of a value as messages name it: "undefined", "null", "bool",
// "int", "float", "string", "symbol", "module", "big_int", "uninitialized",
// "Unknown type", and for objects "proxy", "array", "constructor",
// "function", "promise", "exception" (an error object) or "object".
std::string_view kind_name(JSContext* ctx, JSValueConst value);

// Throw a TypeError into the script and return JS_EXCEPTION:
// "Error calling function with {passed} argument(s) while {expected} where expected".
JSValue throw_count_error(JSContext* ctx, int passed, int expected);
// "Error converting from js '{given}' into type '{expected}'".
JSValue throw_conversion_error(JSContext* ctx, std::string_view given, std::string_view expected);
// The conversion message alone, for errors returned to the host.
ScriptError conversion_error(std::string_view given, std::string_view expected);

// A native function: `magic` and `data` are those given at creation.
using NativeFunction = JSValue (*)(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv,
                                   int magic, JSValue* data);

// A callable object named `name` whose `length` is `length` (not writable,
// not enumerable, configurable).
std::expected<JsValue, ScriptError> new_native_function(JSContext* ctx, std::string_view name, int length,
                                                        NativeFunction function, int magic = 0,
                                                        std::span<const JSValueConst> data = {});

// A function that can also be called with `new`, with a fresh `prototype`
// object whose `constructor` links back. The function receives that
// prototype as data[0], whether or not it was called with `new`.
std::expected<JsValue, ScriptError> new_native_constructor(JSContext* ctx, std::string_view name, int length,
                                                           NativeFunction function);

// Defines an own data property (writable, enumerable, configurable), taking
// over `value`. Unlike assignment it never reaches a setter or `__proto__`.
std::expected<void, ScriptError> define_data_property(JSContext* ctx, JSValueConst object,
                                                      std::string_view name, JsValue value);

// The memory of a typed array's view, checked: `accessible` is false when its
// buffer is detached or the view reaches past the buffer.
struct TypedArrayMemory {
    std::uint8_t* data = nullptr;
    std::size_t byte_length = 0;
    bool accessible = false;
    bool immutable = false; // the buffer is shared read-only memory
};
TypedArrayMemory typed_array_memory(JSContext* ctx, JSValueConst typed_array);

// A script number as binary32 by IEEE round-to-nearest-even: magnitudes
// beyond the largest float become infinities, NaN stays NaN.
float to_binary32(double value);

// A new typed array of `kind` (Uint8Array or Float32Array) over `bytes`
// bytes of zero-filled storage from the runtime's allocator, handed to the
// array without a copy; `storage` receives its address. Counts toward the
// context's memory limit; JS_EXCEPTION when that is reached.
JSValue new_zeroed_typed_array(JSContext* ctx, JSTypedArrayKind kind, std::size_t bytes,
                               std::uint8_t** storage);

} // namespace editor::plugins
