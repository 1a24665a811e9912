// Deliberately narrower than the WHATWG interface: three labels, TypeErrors
// only, no streaming, methods as own properties made fresh per instance, and
// `fatal`/`ignoreBOM` read from the receiver on every decode.
#include "editor/plugins/text_encoding.h"

#include "base/unicode.h"
#include "editor/plugins/native_binding.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace editor::plugins {

namespace {

// A script string as UTF-8. QuickJS writes an unpaired surrogate as the
// three bytes ED A0..BF instead of failing; such a string cannot be encoded.
std::optional<std::string> utf8_of(JSContext* ctx, JSValueConst string) {
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, string);
    if (text == nullptr) {
        // An empty result means that an exception is pending, here and below, so callers just
        // return JS_EXCEPTION.
        return std::nullopt;
    }
    std::string bytes(text, length);
    JS_FreeCString(ctx, text);
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        if (lead == 0xED && next >= 0xA0 && next <= 0xBF) {
            JS_ThrowTypeError(ctx, "Conversion from string failed: unpaired surrogate at byte %zu", i);
            return std::nullopt;
        }
    }
    return bytes;
}

// When this returns false the TypeError is already pending, so the caller must return JS_EXCEPTION
// without throwing again.
bool check_receiver(JSContext* ctx, JSValueConst this_value) {
    if (!JS_IsObject(this_value)) {
        throw_conversion_error(ctx, kind_name(ctx, this_value), "object");
        return false;
    }
    return true;
}

// True only for the boolean true; anything else, thrown conversions
// included, is false. A throwing getter propagates.
std::optional<bool> boolean_property(JSContext* ctx, JSValueConst object, const char* name) {
    JsValue value(ctx, JS_GetPropertyStr(ctx, object, name));
    if (value.is_exception()) {
        // Empty means that the getter threw, which callers must keep apart from a plain false.
        return std::nullopt;
    }
    // The tag is compared without converting the value, so no script code runs beyond the getter.
    return JS_VALUE_GET_TAG(value.get()) == JS_TAG_BOOL && JS_VALUE_GET_BOOL(value.get());
}

JSValue new_uint8_array(JSContext* ctx, std::string_view bytes) {
    std::uint8_t* storage = nullptr;
    const JSValue array = new_zeroed_typed_array(ctx, JS_TYPED_ARRAY_UINT8, bytes.size(), &storage);
    // An empty view may hold a null pointer, which memcpy should not be given even for zero bytes.
    if (!JS_IsException(array) && !bytes.empty()) {
        std::memcpy(storage, bytes.data(), bytes.size());
    }
    return array;
}

// Defines own data properties (writable, enumerable, configurable) in
// order, taking over every value; false with the exception pending.
bool define_all(JSContext* ctx, JSValueConst object,
                std::initializer_list<std::pair<const char*, JSValue>> properties) {
    bool ok = true;
    for (const auto& [name, value] : properties) {
        // The values were all created before the call, so after a failure the loop goes on in
        // order to free the rest; stopping early would leak them. A value that is itself an
        // exception counts as a failure, which lets callers pass the results of constructors
        // unchecked.
        if (!ok || JS_IsException(value)) {
            JS_FreeValue(ctx, value);
            ok = false;
            continue;
        }
        // This call consumes `value` whether or not it succeeds, so it must not be freed again.
        ok = JS_DefinePropertyValueStr(ctx, object, name, value, JS_PROP_C_W_E | JS_PROP_THROW) >= 0;
    }
    return ok;
}

// The result is a new Uint8Array. Only a truly absent argument means empty input; an explicit
// undefined has argc 1 and fails the string check.
JSValue encode(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValue*) {
    if (!check_receiver(ctx, this_value)) {
        return JS_EXCEPTION;
    }
    if (argc == 0) {
        return new_uint8_array(ctx, {});
    }
    if (!JS_IsString(argv[0])) {
        return throw_conversion_error(ctx, kind_name(ctx, argv[0]), "string");
    }
    const std::optional<std::string> bytes = utf8_of(ctx, argv[0]);
    if (!bytes) {
        return JS_EXCEPTION;
    }
    return new_uint8_array(ctx, *bytes);
}

// Length in bytes of the UTF-8 sequence that `lead` begins (the input is
// valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
    // Expects a lead byte. The caller starts at byte 0 and moves by whole sequences, so it does
    // not land on a continuation byte. For example, 0xE2 gives 3 and 0xF0 gives 4.
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Checks the count, receiver, source and destination in that order, which decides the error a
// script sees when several are wrong. Nothing is written until every check has passed.
JSValue encode_into(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValue*) {
    if (argc < 2) {
        return throw_count_error(ctx, argc, 2);
    }
    if (!check_receiver(ctx, this_value)) {
        return JS_EXCEPTION;
    }
    if (!JS_IsString(argv[0])) {
        return throw_conversion_error(ctx, kind_name(ctx, argv[0]), "string");
    }
    if (!JS_IsObject(argv[1])) {
        return throw_conversion_error(ctx, kind_name(ctx, argv[1]), "object");
    }
    if (JS_GetTypedArrayKind(argv[1]) != JS_TYPED_ARRAY_UINT8) {
        return throw_conversion_error(ctx, "object", "Uint8Array");
    }
    const std::optional<std::string> bytes = utf8_of(ctx, argv[0]);
    if (!bytes) {
        return JS_EXCEPTION;
    }
    // The memory is looked up after the string conversion, and nothing between here and the copy
    // calls into the engine, so the pointer stays valid.
    const TypedArrayMemory destination = typed_array_memory(ctx, argv[1]);
    if (!destination.accessible) {
        return throw_conversion_error(ctx, "TypedArray", "Invalid or detached ArrayBuffer");
    }
    if (destination.immutable) {
        return throw_conversion_error(ctx, "TypedArray", "mutable ArrayBuffer");
    }
    // The longest prefix of whole characters that fits.
    std::size_t written = 0;
    std::int64_t read = 0;
    // For 'a€' into two bytes, 'a' brings both counts to 1, then 1 + 3 exceeds 2 and the loop
    // stops. A later, shorter character is not tried, since the result must be a prefix. A
    // four-byte sequence stands for a surrogate pair and so adds 2 to `read`.
    while (written < bytes->size()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>((*bytes)[written]));
        if (written + length > destination.byte_length) {
            break;
        }
        written += length;
        read += length == 4 ? 2 : 1; // UTF-16 code units
    }
    if (written > 0) {
        std::memcpy(destination.data, bytes->data(), written);
    }
    // The destination has been filled by now, so a failure to build this object throws but does
    // not undo the write.
    JsValue result(ctx, JS_NewObject(ctx));
    if (result.is_exception() ||
        !define_all(ctx, result.get(),
                    {{"read", JS_NewInt64(ctx, read)},
                     {"written", JS_NewInt64(ctx, static_cast<std::int64_t>(written))}})) {
        return JS_EXCEPTION;
    }
    return result.release();
}

// Copies the input, reads the two options from the receiver, checks or repairs the UTF-8 and
// finally drops a BOM. Another order would change which error wins.
JSValue decode(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValue*) {
    if (!check_receiver(ctx, this_value)) {
        return JS_EXCEPTION;
    }
    // Holds a copy because the option getters below can run script code, which might change or
    // detach the buffer before it is decoded.
    std::string bytes;
    const JSValueConst input = argc > 0 ? argv[0] : JS_UNDEFINED;
    if (JS_IsUndefined(input) || JS_IsNull(input)) {
        // no bytes
    } else if (JS_GetTypedArrayKind(input) == JS_TYPED_ARRAY_UINT8) {
        const TypedArrayMemory view = typed_array_memory(ctx, input);
        if (!view.accessible) {
            return throw_conversion_error(ctx, "Uint8Array", "attached ArrayBuffer");
        }
        bytes.assign(reinterpret_cast<const char*>(view.data), view.byte_length);
    } else if (JS_IsArrayBufferObject(input)) {
        std::size_t size = 0;
        const std::uint8_t* data = JS_GetArrayBuffer(ctx, &size, input);
        if (data == nullptr) {
            // Drops the engine's own exception so that the conversion error takes its place.
            JS_FreeValue(ctx, JS_GetException(ctx));
            return throw_conversion_error(ctx, "ArrayBuffer", "attached ArrayBuffer");
        }
        bytes.assign(reinterpret_cast<const char*>(data), size);
    } else {
        // Arrays, DataViews and other typed arrays are all reported as "object"; primitives get
        // their specific kind.
        const std::string_view kind = JS_IsObject(input) ? std::string_view("object") : kind_name(ctx, input);
        return throw_conversion_error(ctx, kind, "Uint8Array or ArrayBuffer");
    }
    // Read even for empty input, so a throwing getter fails the call whatever the bytes are.
    const std::optional<bool> fatal = boolean_property(ctx, this_value, "fatal");
    if (!fatal) {
        return JS_EXCEPTION;
    }
    const std::optional<bool> ignore_bom = boolean_property(ctx, this_value, "ignoreBOM");
    if (!ignore_bom) {
        return JS_EXCEPTION;
    }
    std::string text;
    // Valid input is moved through unchanged, so strict and lenient decoding differ only for
    // invalid bytes.
    if (base::is_valid_utf8(bytes)) {
        text = std::move(bytes);
    } else if (*fatal) {
        return throw_conversion_error(ctx, "Uint8Array", "valid UTF-8");
    } else {
        text = base::utf8_lossy(bytes); // one U+FFFD per maximal invalid subpart
    }
    std::string_view result = text;
    // Runs on the finished text and removes one BOM at most: EF BB BF 41 becomes "A". A BOM cut
    // short, such as EF BB, was already replaced and does not match. `result` merely views `text`,
    // which must live until the string is made.
    if (!*ignore_bom && result.starts_with("\xEF\xBB\xBF")) {
        result.remove_prefix(3);
    }
    return JS_NewStringLen(ctx, result.data(), result.size());
}

// Returns an owned function or an exception value, the two forms define_all accepts. `length`
// becomes the function's script-visible `length`.
JSValue new_method(JSContext* ctx, const char* name, int length, NativeFunction function) {
    auto method = new_native_function(ctx, name, length, function);
    if (!method) {
        return JS_ThrowOutOfMemory(ctx);
    }
    return method->release();
}

// data[0] serves as the prototype of the new object. The receiver and the arguments are ignored,
// so calls with and without `new` give the same result. The methods are created anew on each call,
// so two encoders do not share them.
JSValue text_encoder(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    JsValue encoder(ctx, JS_NewObjectProto(ctx, data[0]));
    if (encoder.is_exception()) {
        return JS_EXCEPTION;
    }
    if (!define_all(ctx, encoder.get(),
                    {{"encoding", JS_NewString(ctx, "utf-8")},
                     {"encode", new_method(ctx, "encode", 0, encode)},
                     {"encodeInto", new_method(ctx, "encodeInto", 2, encode_into)}})) {
        return JS_EXCEPTION;
    }
    return encoder.release();
}

// The order of checks is visible to scripts: type of the label, type of the options, value of the
// label, then the option getters. With 'bogus' and 1 the options error is therefore the one
// thrown.
JSValue text_decoder(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue* data) {
    std::string label = "utf-8";
    if (argc >= 1) {
        if (!JS_IsString(argv[0])) {
            return throw_conversion_error(ctx, kind_name(ctx, argv[0]), "string");
        }
        std::size_t length = 0;
        const char* text = JS_ToCStringLen(ctx, &length, argv[0]);
        if (text == nullptr) {
            return JS_EXCEPTION;
        }
        // Lowercases into a separate string before the engine's text is freed, so 'UTF8' matches
        // "utf8" below. Spaces are kept and make the label fail.
        label = base::ascii_lowercase(std::string_view(text, length));
        JS_FreeCString(ctx, text);
    }
    if (argc >= 2 && !JS_IsObject(argv[1])) {
        return throw_conversion_error(ctx, kind_name(ctx, argv[1]), "object");
    }
    if (label != "utf-8" && label != "utf8" && label != "unicode-1-1-utf-8") {
        return throw_conversion_error(ctx, "encoding", "utf-8");
    }
    bool fatal = false;
    bool ignore_bom = false;
    if (argc >= 2) {
        // Both getters run before the object is created, `fatal` first, and an exception from
        // either one ends the construction.
        const std::optional<bool> f = boolean_property(ctx, argv[1], "fatal");
        if (!f) {
            return JS_EXCEPTION;
        }
        const std::optional<bool> i = boolean_property(ctx, argv[1], "ignoreBOM");
        if (!i) {
            return JS_EXCEPTION;
        }
        fatal = *f;
        ignore_bom = *i;
    }
    JsValue decoder(ctx, JS_NewObjectProto(ctx, data[0]));
    if (decoder.is_exception()) {
        return JS_EXCEPTION;
    }
    if (!define_all(ctx, decoder.get(),
                    {{"encoding", JS_NewString(ctx, "utf-8")},
                     {"fatal", JS_NewBool(ctx, fatal)},
                     {"ignoreBOM", JS_NewBool(ctx, ignore_bom)},
                     {"decode", new_method(ctx, "decode", 0, decode)}})) {
        return JS_EXCEPTION;
    }
    return decoder.release();
}

// Leaves an existing function alone, fills in a global that is undefined or null, and refuses any
// other value without overwriting it. Keeping functions is what makes a repeated installation
// harmless.
std::expected<void, ScriptError> install(JSContext* ctx, JSValueConst global, const char* name, int length,
                                         NativeFunction function) {
    JsValue existing(ctx, JS_GetPropertyStr(ctx, global, name));
    if (existing.is_exception()) {
        // Moves the pending exception into the returned error, so the context is left without one.
        return std::unexpected(take_exception(ctx));
    }
    if (JS_IsFunction(ctx, existing.get())) {
        return {};
    }
    if (!JS_IsUndefined(existing.get()) && !JS_IsNull(existing.get())) {
        return std::unexpected(conversion_error(kind_name(ctx, existing.get()), "function"));
    }
    auto constructor = new_native_constructor(ctx, name, length, function);
    if (!constructor) {
        return std::unexpected(constructor.error());
    }
    // The property call takes over the constructor even when it fails, hence the release.
    if (JS_SetPropertyStr(ctx, global, name, constructor->release()) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

} // namespace

// TextEncoder comes first and its error skips TextDecoder. If the second step fails, the encoder
// already installed stays in place.
std::expected<void, ScriptError> install_text_encoding(JSContext* ctx) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    if (auto encoder = install(ctx, global.get(), "TextEncoder", 0, text_encoder); !encoder) {
        return encoder;
    }
    return install(ctx, global.get(), "TextDecoder", 0, text_decoder);
}

} // namespace editor::plugins
