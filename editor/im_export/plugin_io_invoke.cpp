/*
 * Runs one import or export request in a script environment made for that call and torn down with
 * it. The manifest leads to the entry script, the script yields an invoke function, and that
 * function takes the request as JSON text and answers with JSON text, directly or through a
 * promise. Binary data travels beside the JSON: input bytes are lent to the script as a numbered
 * buffer, and buffer references in the reply are replaced by the bytes they name. That replacement
 * has to happen while the environment is alive, because the bytes sit in script memory.
 */
#include "editor/im_export/plugin_io_invoke.h"

#include "editor/plugins/native_binding.h"
#include "editor/plugins/promise_wait.h"
#include "editor/plugins/script_setup.h"
#include "editor/plugins/store/plugin_record.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "plugin_protocol/plugin_manifest.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace editor::im_export {

namespace {

namespace fs = std::filesystem;
namespace pp = plugin_protocol;
using plugins::JsValue;
using plugins::ScriptError;

constexpr std::string_view kDefaultPluginEntry = "plugin.iife.js";

IoError plugin_read_failed(const fs::path& path, std::string_view reason) {
    return IoError::failed(fmt::format("read {}: {}", path.string(), reason));
}

std::expected<pp::PluginManifest, IoError> read_plugin_io_manifest(const fs::path& package_dir) {
    const fs::path path = package_dir / "plugin.toml";
    // The size limit applies before parsing, so an oversized manifest is refused as a read error.
    auto text = base::read_text_file(path, plugins::kManifestLimit);
    if (!text) {
        return std::unexpected(plugin_read_failed(path, text.error().message));
    }
    auto manifest = pp::parse_manifest(*text);
    if (!manifest) {
        // A manifest error already names the file for the reading errors.
        const std::string detail = manifest.error().text();
        return std::unexpected(
            IoError::failed(detail.starts_with("plugin.toml: ") ? detail : "plugin.toml: " + detail));
    }
    return std::move(*manifest);
}

// The entry script, read once: a package-relative path that resolves to a
// regular file inside the package, UTF-8 text, matching the manifest's
// digest when it declares one. The same bytes are then evaluated, so a file
// swapped after the check never runs.
std::expected<std::string, IoError> read_plugin_io_entry(const fs::path& package_dir,
                                                         const pp::PluginManifest& manifest) {
    const std::string entry = manifest.entry.value_or(std::string(kDefaultPluginEntry));
    const fs::path path = package_dir / entry;
    // This check looks at the path's text alone and comes before the entry is looked up on disk.
    // It cannot see symbolic links, which is why the resolved path is compared with the package
    // directory further down.
    if (!plugins::is_package_relative(entry)) {
        return std::unexpected(plugin_read_failed(
            path, fmt::format("the entry path `{}` must be relative to the package, without \"..\"", entry)));
    }
    std::error_code error;
    const fs::path canonical_dir = fs::canonical(package_dir, error);
    if (error) {
        return std::unexpected(plugin_read_failed(package_dir, base::os_error_text(error.value())));
    }
    // canonical needs an existing file, so a missing entry script is reported here with the
    // system's error text.
    const fs::path canonical = fs::canonical(path, error);
    if (error) {
        return std::unexpected(plugin_read_failed(path, base::os_error_text(error.value())));
    }
    // Both sides are resolved first: a package directory that is itself reached through a link
    // would otherwise not match its own entry.
    if (!plugins::is_inside_package(canonical_dir, canonical)) {
        return std::unexpected(plugin_read_failed(
            path, fmt::format("the entry resolves outside the package, to {}", canonical.string())));
    }
    if (!fs::is_regular_file(canonical, error)) {
        return std::unexpected(plugin_read_failed(path, "the entry is not a regular file"));
    }
    auto bytes = base::read_file(canonical, plugins::kEntryFileLimit);
    if (!bytes) {
        return std::unexpected(plugin_read_failed(path, bytes.error().message));
    }
    if (!base::is_valid_utf8(*bytes)) {
        return std::unexpected(plugin_read_failed(path, "stream did not contain valid UTF-8"));
    }
    if (manifest.sha256) {
        // The digest covers the file's bytes exactly as read, so a changed line ending alone makes
        // it differ. Hex digits compare without regard to case: "AB12" matches "ab12".
        const std::string digest = plugins::hex_sha256(*bytes);
        if (!base::ascii_iequals(*manifest.sha256, digest)) {
            return std::unexpected(plugin_read_failed(
                path, fmt::format(
                          "the entry's SHA-256 digest {} does not match the digest {} the manifest declares",
                          digest, *manifest.sha256)));
        }
    }
    return std::move(*bytes);
}

IoError plugin_script_failed(std::string_view op, const ScriptError& error) {
    return IoError::failed(fmt::format("plugin QuickJS ({}): {}", op, plugins::quickjs_error_detail(error)));
}

// Serves both environment set-up and bundle loading. Runtime and context failures get their own
// wording since no plug-in code is involved yet; the other steps are reported like a script error
// under the op's name.
IoError plugin_setup_failed(std::string_view op, const plugins::SetupError& error) {
    switch (error.step) {
    case plugins::SetupStep::Runtime:
        return IoError::failed("create QuickJS runtime: " + plugins::message(error.error));
    case plugins::SetupStep::Context:
        return IoError::failed("create QuickJS context: " + plugins::message(error.error));
    default:
        return plugin_script_failed(op, error.error);
    }
}

std::expected<JsValue, ScriptError> plugin_global_property(JSContext* ctx, const char* name) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    // A global that does not exist comes back as undefined, not as an exception, so absence shows
    // up in the function check of plugin_global_function. The exception branch covers a lookup
    // that throws.
    JsValue value(ctx, JS_GetPropertyStr(ctx, global.get(), name));
    if (value.is_exception()) {
        return std::unexpected(plugins::take_exception(ctx));
    }
    return value;
}

std::expected<JsValue, ScriptError> plugin_global_function(JSContext* ctx, const char* name) {
    auto value = plugin_global_property(ctx, name);
    if (!value) {
        return value;
    }
    if (!JS_IsFunction(ctx, value->get())) {
        return std::unexpected(plugins::conversion_error(plugins::kind_name(ctx, value->get()), "function"));
    }
    return value;
}

// __loadBuf("Uint8Array", 1, a Uint8Array over a copy of the bytes).
std::expected<void, ScriptError> lend_input_bytes(JSContext* ctx, std::span<const std::uint8_t> bytes) {
    auto load_buf = plugin_global_function(ctx, "__loadBuf");
    if (!load_buf) {
        return std::unexpected(std::move(load_buf.error()));
    }
    std::uint8_t* storage = nullptr;
    JsValue array(ctx, plugins::new_zeroed_typed_array(ctx, JS_TYPED_ARRAY_UINT8, bytes.size(), &storage));
    if (array.is_exception()) {
        return std::unexpected(plugins::take_exception(ctx));
    }
    // An empty span may have a null data pointer, which memcpy must not be given even for a length
    // of zero.
    if (!bytes.empty()) {
        std::memcpy(storage, bytes.data(), bytes.size());
    }
    JsValue kind(ctx, JS_NewString(ctx, "Uint8Array"));
    if (kind.is_exception()) {
        return std::unexpected(plugins::take_allocation_failure(ctx));
    }
    // The id is fixed because a call lends at most one input; it matches the numbering the
    // request's payload relies on.
    JsValue id(ctx, JS_NewInt32(ctx, 1));
    const std::array<JSValueConst, 3> args{kind.get(), id.get(), array.get()};
    if (auto called = plugins::call_function(ctx, load_buf->get(), JS_UNDEFINED, args); !called) {
        return std::unexpected(std::move(called.error()));
    }
    return {};
}

// The settled value of the invoke call as text.
std::expected<std::string, ScriptError> plugin_reply_text(JSContext* ctx, JsValue returned) {
    // A promise is waited for first, and then the value must already be a string. Other types are
    // refused and not coerced, so a script that returns a plain object gets a conversion error
    // instead of having "[object Object]" parsed as JSON.
    JsValue value = std::move(returned);
    if (JS_IsPromise(value.get())) {
        auto settled = plugins::wait_for_promise(ctx, value.get());
        if (!settled) {
            return std::unexpected(std::move(settled.error()));
        }
        value = std::move(*settled);
    }
    if (!JS_IsString(value.get())) {
        return std::unexpected(plugins::conversion_error(plugins::kind_name(ctx, value.get()), "string"));
    }
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, value.get());
    if (text == nullptr) {
        return std::unexpected(plugins::take_allocation_failure(ctx));
    }
    // The explicit length keeps any NUL characters inside the text. The copy has to be made before
    // JS_FreeCString releases the characters.
    std::string copy(text, length);
    JS_FreeCString(ctx, text);
    return copy;
}

void clear_input_buffers(JSContext* ctx) {
    // Best effort: a missing or throwing __clearBufs is ignored, since the reply text, or its
    // error, has already been obtained and should not be masked by a clean-up problem.
    auto clear = plugin_global_function(ctx, "__clearBufs");
    if (clear) {
        (void)plugins::call_function(ctx, clear->get(), JS_UNDEFINED, {});
    }
}

// A buffer reference names its kind and a non-negative integer id.
bool is_buffer_reference(const nlohmann::json& value) {
    // {"_ref": "Uint8Array", "_id": 3} is a reference; an id of -1, 1.5 or "3" is not. An object
    // that fails the test is no error: the resolver walks through it like ordinary data.
    if (!value.is_object()) {
        return false;
    }
    const auto ref = value.find("_ref");
    const auto id = value.find("_id");
    if (ref == value.end() || id == value.end() || !ref->is_string()) {
        return false;
    }
    const std::string& kind = ref->get_ref<const std::string&>();
    if (kind != "Uint8Array" && kind != "ArrayBuffer") {
        return false;
    }
    // The JSON library keeps signed and unsigned integers apart, so a non-negative id can be held
    // as either kind and both are accepted.
    return id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0);
}

// The bytes a stored out buffer stands for, as `new Uint8Array(buffer)`
// gives them, read by the host without running script code: a Uint8Array's
// and an ArrayBuffer's own bytes, a Float32Array's elements each as a byte
// (modulo 256, truncated toward zero, NaN and infinities 0), nothing for an
// id the kernel does not hold.
struct OutBufferView {
    std::span<const std::uint8_t> bytes;
    std::span<const float> floats;
};

// Converting an out-of-range float straight to an 8-bit integer is undefined in C++, so the wrap
// is done in double first. 300.7 truncates to 300 and leaves 44; -1.5 truncates to -1, which
// becomes 255.
std::uint8_t to_uint8(float value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    double whole = std::fmod(std::trunc(static_cast<double>(value)), 256.0);
    if (whole < 0) {
        whole += 256.0;
    }
    return static_cast<std::uint8_t>(whole);
}

// The view borrows script memory and does not keep the buffer alive. It holds until the buffer is
// freed or script code runs that could detach it. One of the two spans is filled at most,
// depending on the element type.
std::expected<OutBufferView, IoError> out_buffer_view(JSContext* ctx, JSValueConst buffer,
                                                      std::string_view kind) {
    if (JS_IsUndefined(buffer)) {
        return OutBufferView{};
    }
    if (JS_IsArrayBufferObject(buffer)) {
        std::size_t size = 0;
        std::uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer);
        if (data == nullptr) {
            // The failed call leaves an exception pending in the context. It is taken and freed
            // here because the host reports its own error instead.
            JS_FreeValue(ctx, JS_GetException(ctx));
            return std::unexpected(IoError::failed("detached out buffer"));
        }
        return OutBufferView{.bytes = {data, size}, .floats = {}};
    }
    const JSTypedArrayKind array_kind = JS_GetTypedArrayKind(buffer);
    if (array_kind == JS_TYPED_ARRAY_UINT8 || array_kind == JS_TYPED_ARRAY_FLOAT32) {
        const plugins::TypedArrayMemory memory = plugins::typed_array_memory(ctx, buffer);
        if (!memory.accessible) {
            return std::unexpected(IoError::failed("detached out buffer"));
        }
        if (array_kind == JS_TYPED_ARRAY_UINT8) {
            return OutBufferView{.bytes = {memory.data, memory.byte_length}, .floats = {}};
        }
        // Reading floats through a pointer that is not aligned for float is undefined, so such
        // memory is refused before the cast.
        if (reinterpret_cast<std::uintptr_t>(memory.data) % alignof(float) != 0) {
            return std::unexpected(IoError::failed("misaligned out buffer"));
        }
        // The length changes from bytes to elements: 40 bytes of memory give 10 floats, and later
        // 10 output bytes.
        return OutBufferView{
            .bytes = {},
            .floats = {reinterpret_cast<const float*>(memory.data), memory.byte_length / sizeof(float)}};
    }
    return std::unexpected(IoError::failed(fmt::format(
        "resolve {} out buffer: {}", kind,
        plugins::message(plugins::conversion_error(plugins::kind_name(ctx, buffer), "Uint8Array")))));
}

// Resolves the references of one reply in two passes: the first looks every
// one up and adds up their bytes (the same id named twice counts twice),
// refusing a reply past the memory limit before anything is copied; the
// second, with no script running, copies them.
struct OutBufferResolver {
    // One reference waiting to be copied. The pointer leads into the reply's own tree, so the tree
    // must not be restructured between the passes; the script value is held to keep the buffer
    // alive until its bytes are copied.
    struct Found {
        nlohmann::json* reference;
        std::string kind;
        JsValue buffer;
    };

    JSContext* ctx;
    JSValueConst get_out_buf;
    std::vector<Found> found{};
    std::size_t total = 0;

    static constexpr std::size_t kMaxBytes = plugins::kScriptMemoryLimit;

    std::expected<void, IoError> look_up(nlohmann::json& reference) {
        std::string kind = reference["_ref"].get<std::string>();
        const nlohmann::json& id = reference["_id"];
        const std::string id_text = base::to_json_text(id);
        // Small ids become script integers, as the kernel's own ids are.
        JsValue number(ctx, JS_NewFloat64(ctx, id.get<double>()));
        const std::array<JSValueConst, 1> id_args{number.get()};
        auto buffer = plugins::call_function(ctx, get_out_buf, JS_UNDEFINED, id_args);
        if (!buffer) {
            return std::unexpected(IoError::failed(
                fmt::format("__getOutBuf({}): {}", id_text, plugins::quickjs_error_detail(buffer.error()))));
        }
        auto view = out_buffer_view(ctx, buffer->get(), kind);
        if (!view) {
            return std::unexpected(std::move(view.error()));
        }
        // Counted in output bytes, so a float adds one and not four.
        const std::size_t count = view->bytes.size() + view->floats.size();
        // The total never exceeds the limit, so this subtraction cannot wrap, while adding count
        // to total first could. With a limit of 100 and 60 already counted, 40 more pass and 41
        // are refused.
        if (count > kMaxBytes - total) {
            return std::unexpected(IoError::failed(
                fmt::format("resolve {} out buffer {}: the reply's out-buffers hold more than the {}-byte "
                            "memory limit",
                            kind, id_text, kMaxBytes)));
        }
        total += count;
        found.push_back(Found{&reference, std::move(kind), std::move(*buffer)});
        return {};
    }

    // Walks the reply depth first, and the first failure ends the walk. Scalars are left alone.
    std::expected<void, IoError> find(nlohmann::json& value) {
        if (value.is_array()) {
            for (nlohmann::json& element : value) {
                if (auto looked = find(element); !looked) {
                    return looked;
                }
            }
            return {};
        }
        if (!value.is_object()) {
            return {};
        }
        if (is_buffer_reference(value)) {
            // The walk does not go below a reference. That keeps the stored pointers from nesting:
            // replacing an outer object in the second pass would otherwise destroy an inner one
            // still waiting in the list.
            return look_up(value);
        }
        for (auto& [key, member] : value.items()) {
            if (auto looked = find(member); !looked) {
                return looked;
            }
        }
        return {};
    }

    std::expected<void, IoError> copy() {
        for (Found& entry : found) {
            // The view is taken afresh instead of being kept from the first pass, because a later
            // lookup called into the script engine and may have detached this buffer or moved its
            // memory.
            auto view = out_buffer_view(ctx, entry.buffer.get(), entry.kind);
            if (!view) {
                return std::unexpected(std::move(view.error()));
            }
            nlohmann::json::binary_t bytes;
            bytes.reserve(view->bytes.size() + view->floats.size());
            bytes.insert(bytes.end(), view->bytes.begin(), view->bytes.end());
            for (const float value : view->floats) {
                bytes.push_back(to_uint8(value));
            }
            *entry.reference = nlohmann::json::binary(std::move(bytes));
        }
        return {};
    }
};

} // namespace

// The payload appears twice in the request: whole under "context", and, if it is an object, with
// its members spread over the top level. A payload {"name": "a"} gives "name" beside "op" as well
// as inside "context".
std::expected<std::string, IoError> plugin_io_request_text(std::string_view op,
                                                           const std::optional<std::string>& target,
                                                           const nlohmann::json& payload) {
    nlohmann::json request = nlohmann::json::object();
    request["op"] = op;
    request["protocol"] = pp::kPluginProtocol;
    request["config"] = nlohmann::json::object();
    if (target) {
        request["target"] = *target;
    }
    if (payload.is_object()) {
        for (const auto& [key, value] : payload.items()) {
            // Spreading comes after the fixed fields, so a payload member called "op" or "target"
            // replaces the one set above. A member called "context" is itself replaced by the
            // assignment that follows.
            request[key] = value;
        }
    }
    request["context"] = payload;
    std::string text = base::to_json_text(request);
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(IoError::failed("plugin request: the request holds text that is not UTF-8"));
    }
    return text;
}

std::expected<void, IoError> resolve_native_out_buffers(JSContext* ctx, JSValueConst get_out_buf,
                                                        nlohmann::json& value) {
    OutBufferResolver resolver{ctx, get_out_buf};
    // A failed lookup leaves the value untouched, since nothing is written during the first pass.
    // A failure while copying can leave some references already replaced, so the value should be
    // dropped on error.
    if (auto found = resolver.find(value); !found) {
        return found;
    }
    return resolver.copy();
}

// The steps are ordered from cheap to costly: manifest, entry script and request text are settled
// before a script engine is created, so mistakes in the package or payload are reported without
// starting one. The caller's files map is passed on by address and must stay alive for the call.
std::expected<nlohmann::json, IoError> invoke_plugin_io(const fs::path& package_dir, std::string_view op,
                                                        const std::optional<std::string>& target,
                                                        nlohmann::json payload,
                                                        std::optional<std::span<const std::uint8_t>> input,
                                                        const plugins::GuestFileMap& files) {
    auto manifest = read_plugin_io_manifest(package_dir);
    if (!manifest) {
        return std::unexpected(std::move(manifest.error()));
    }
    auto entry = read_plugin_io_entry(package_dir, *manifest);
    if (!entry) {
        return std::unexpected(std::move(entry.error()));
    }
    auto request = plugin_io_request_text(op, target, payload);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }

    plugins::SetupOptions options;
    options.vector_intrinsics = false;
    options.deadline = plugins::kScriptTimeLimit;
    const std::array<plugins::GuestPackage, 1> packages{plugins::GuestPackage{manifest->id, &files}};
    // Declared before every script value, so that it is freed after them on
    // every way out.
    auto environment = plugins::set_up_environment(options, packages);
    if (!environment) {
        return std::unexpected(plugin_setup_failed(op, environment.error()));
    }
    JSContext* ctx = environment->context();
    // The kernel's out-buffer lookup, taken before the package's script runs:
    // a bundle that replaces the global is never called by the host.
    auto get_out_buf = plugin_global_function(ctx, "__getOutBuf");
    if (!get_out_buf) {
        return std::unexpected(
            IoError::failed("missing __getOutBuf: " + plugins::quickjs_error_detail(get_out_buf.error())));
    }
    auto invoke_fn = plugins::load_bundle(*environment, *entry);
    if (!invoke_fn) {
        return std::unexpected(plugin_setup_failed(op, invoke_fn.error()));
    }
    // The input must be in place before the invoke function is called, but it is lent after the
    // bundle has loaded, so the bundle's load-time code runs before the host has handed over the
    // file.
    if (input) {
        if (auto lent = lend_input_bytes(ctx, *input); !lent) {
            return std::unexpected(plugin_script_failed(op, lent.error()));
        }
    }
    JsValue request_value(ctx, JS_NewStringLen(ctx, request->data(), request->size()));
    if (request_value.is_exception()) {
        return std::unexpected(plugin_script_failed(op, plugins::take_allocation_failure(ctx)));
    }
    const std::array<JSValueConst, 1> args{request_value.get()};
    auto returned = plugins::call_function(ctx, invoke_fn->get(), JS_UNDEFINED, args);
    if (!returned) {
        // A throwing invocation leaves the buffers; the runtime goes anyway.
        return std::unexpected(plugin_script_failed(op, returned.error()));
    }
    // The reply has to be settled before the input buffers are cleared: an asynchronous handler
    // may still be reading the input while its promise is pending. Clearing happens whether or not
    // the text could be obtained.
    auto text = plugin_reply_text(ctx, std::move(*returned));
    clear_input_buffers(ctx);
    if (!text) {
        return std::unexpected(plugin_script_failed(op, text.error()));
    }

    // The reply's value may take in the host what its script could take.
    auto parsed = base::parse_json_text(*text, plugins::kScriptMemoryLimit);
    if (!parsed) {
        return std::unexpected(IoError::failed("plugin response JSON: " + parsed.error().text()));
    }
    nlohmann::json reply = std::move(parsed->value);
    *text = std::string(); // let go before the buffers' bytes come in
    // References are resolved before the reply is searched for an error, so a bad reference is
    // reported ahead of an error the script returned.
    if (auto resolved = resolve_native_out_buffers(ctx, get_out_buf->get(), reply); !resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    // The mere presence of "error" fails the call, even when its value is null. {"error": {"code":
    // "E1", "message": "bad"}} reads "E1: bad", while {"error": "bad"} falls back to "error:
    // plugin error". A reply that is not an object skips this test and is returned as it is.
    if (reply.is_object()) {
        if (const auto error = reply.find("error"); error != reply.end()) {
            std::string code = "error";
            std::string message = "plugin error";
            if (error->is_object()) {
                if (const auto found = error->find("code"); found != error->end() && found->is_string()) {
                    code = found->get<std::string>();
                }
                if (const auto found = error->find("message"); found != error->end() && found->is_string()) {
                    message = found->get<std::string>();
                }
            }
            return std::unexpected(IoError::failed(fmt::format("{}: {}", code, message)));
        }
    }
    return reply;
}

} // namespace editor::im_export
