/*
 * Passes one F0 curve through a chain of script layers inside a single QuickJS environment. The
 * kernel's buffer functions are fetched first, then each bundle is evaluated to its own invoke
 * function, and both curves enter the kernel's input map under numeric ids. A layer receives a
 * JSON request naming the current F0 id and answers with JSON that may name an output buffer,
 * which is lent back under a new id for the next layer. The caller's curve is written in the last
 * step only, so an earlier return leaves it as it was.
 */
#include "editor/plugins/host/post_pitch_run.h"

#include "editor/plugins/native_binding.h"
#include "editor/plugins/promise_wait.h"
#include "logging/process_logging.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <map>
#include <utility>
#include <vector>

namespace editor::plugins {

namespace {

// clear_invoke_entries empties these globals before each bundle is loaded; a name left out here
// would carry over from one bundle to the next.
constexpr const char* kInvokeNames[] = {"__velmoraInvoke", "__velmoraPluginInvoke"};
// Ids in the kernel's input map. 1 and 2 belong to the caller's two curves and reloaded outputs
// count up from 3, so no id is lent twice within a call.
constexpr std::int64_t kF0Id = 1;
constexpr std::int64_t kScoreF0Id = 2;
constexpr std::int64_t kFirstReloadId = 3;

// Puts the failed step in front of the script error's text. Only the Bundle and InvokeFunction
// texts name the package, so the environment set-up, which belongs to no single layer, passes an
// empty id.
std::string setup_message(const SetupError& error, std::string_view package_id) {
    const std::string detail = message(error.error);
    switch (error.step) {
    case SetupStep::Runtime:
        return "create QuickJS runtime: " + detail;
    case SetupStep::Context:
        return "create QuickJS context: " + detail;
    case SetupStep::VectorIntrinsics:
        return "register simd intrinsics: " + detail;
    case SetupStep::TextEncoding:
        return "install text encoding polyfill: " + detail;
    case SetupStep::HostVersion:
        return "install host version: " + detail;
    case SetupStep::HostKernel:
        return "eval host kernel: " + detail;
    case SetupStep::GuestFiles:
        return "install guest files: " + detail;
    case SetupStep::Bundle:
        return fmt::format("eval {}: {}", package_id, detail);
    case SetupStep::InvokeFunction:
        return fmt::format("{} has no invoke: {}", package_id, detail);
    }
    // The switch has no default label, so a compiler that checks enum switches can report a newly
    // added step; such a step yields the bare detail here.
    return detail;
}

// Reads one property of the global object and insists on a function. A getter that throws gives
// its own exception as the error, while a missing name reads as undefined and fails the function
// check.
std::expected<JsValue, ScriptError> global_function(JSContext* ctx, JSValueConst global, const char* name) {
    JsValue value(ctx, JS_GetPropertyStr(ctx, global, name));
    if (value.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    if (!JS_IsFunction(ctx, value.get())) {
        return std::unexpected(conversion_error(kind_name(ctx, value.get()), "function"));
    }
    return value;
}

// Removes the invoke entries an earlier bundle registered, so that a bundle
// that registers nothing cannot run the earlier package's code under its own
// name. False when one of them cannot be removed nor set to undefined.
bool clear_invoke_entries(JSContext* ctx, JSValueConst global) {
    for (const char* name : kInvokeNames) {
        const JSAtom atom = JS_NewAtom(ctx, name);
        // With flags 0 QuickJS answers 0 for a property that is not configurable instead of
        // throwing. A negative answer leaves an exception pending, which has to be taken out and
        // freed before the next engine call.
        const int deleted = JS_DeleteProperty(ctx, global, atom, 0);
        JS_FreeAtom(ctx, atom);
        if (deleted < 0) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        }
        // A property that refuses deletion may still be writable. A top-level `var
        // __velmoraInvoke` in a classic script, for example, makes a global that delete leaves in
        // place but an assignment can set to undefined.
        if (deleted != 1 && JS_SetPropertyStr(ctx, global, name, JS_UNDEFINED) < 0) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        }
        // Reading the name back decides the outcome, not the two results above: an accessor can
        // accept the write and still return a function, and an inherited property shows through
        // once the own one is deleted.
        JsValue left(ctx, JS_GetPropertyStr(ctx, global, name));
        if (left.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return false;
        }
        if (!JS_IsUndefined(left.get())) {
            return false;
        }
    }
    return true;
}

// A Float32Array over a copy of `values` in storage of the runtime's allocator.
std::expected<JsValue, ScriptError> new_f0_array(JSContext* ctx, std::span<const float> values) {
    std::uint8_t* storage = nullptr;
    JsValue array(ctx, new_zeroed_typed_array(ctx, JS_TYPED_ARRAY_FLOAT32, values.size_bytes(), &storage));
    if (array.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    // The data pointer of an empty span may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!values.empty()) {
        std::memcpy(storage, values.data(), values.size_bytes());
    }
    return array;
}

// __loadBuf("Float32Array", id, array): the array enters the kernel's input map.
std::expected<void, ScriptError> lend(JSContext* ctx, JSValueConst load_buf, std::int64_t id,
                                      JSValueConst array) {
    JsValue kind(ctx, JS_NewString(ctx, "Float32Array"));
    if (kind.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    JsValue number(ctx, JS_NewInt64(ctx, id));
    const std::array<JSValueConst, 3> args{kind.get(), number.get(), array};
    if (auto called = call_function(ctx, load_buf, JS_UNDEFINED, args); !called) {
        return std::unexpected(std::move(called.error()));
    }
    return {};
}

// Curves are named in JSON by id and element type, so their samples never pass through text.
// f0_reference reads the same shape back out of a reply.
nlohmann::json buffer_reference(std::int64_t id) {
    return nlohmann::json{{"_id", id}, {"_ref", "Float32Array"}};
}

// The postPitch request of every layer but for "config" and the F0 id; a
// JSON value, so that its objects write their keys in byte order.
nlohmann::json request_template(const GuestPitchInput& input) {
    nlohmann::json alignment = nlohmann::json::array();
    // nlohmann::json has no reserve of its own, so the vector behind the array is reached through
    // get_ref.
    alignment.get_ref<nlohmann::json::array_t&>().reserve(input.alignment.size());
    for (const std::int64_t index : input.alignment) {
        alignment.push_back(index);
    }
    nlohmann::json note_ids = nlohmann::json::array();
    note_ids.get_ref<nlohmann::json::array_t&>().reserve(input.note_ids.size());
    for (const auto& id : input.note_ids) {
        // A frame without a note becomes null instead of being left out, so that index and frame
        // stay equal: {"n1", nothing, "n2"} is sent as ["n1",null,"n2"].
        note_ids.push_back(id ? nlohmann::json(*id) : nlohmann::json(nullptr));
    }
    nlohmann::json context = nlohmann::json::object();
    context["alignment"] = std::move(alignment);
    context["f0"] = buffer_reference(kF0Id);
    context["frameMs"] = input.frame_ms;
    context["labels"] = plugin_protocol::label_summaries_to_json(input.labels).value;
    context["noteIds"] = std::move(note_ids);
    context["scoreF0"] = buffer_reference(kScoreF0Id);
    nlohmann::json request = nlohmann::json::object();
    // A placeholder that run_post_pitch overwrites for each layer. The per-frame lists around it
    // are converted once per call, not once per layer.
    request["config"] = nlohmann::json::object();
    request["context"] = std::move(context);
    request["op"] = "postPitch";
    request["protocol"] = plugin_protocol::kPluginProtocol;
    return request;
}

// Starts from an explicit object, so a layer without parameters sends {} and not null.
nlohmann::json config_object(const std::map<std::string, base::JsonValue>& config) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : config) {
        object[key] = value.value;
    }
    return object;
}

// The invoke function's answer to one request text, promise settled.
std::expected<std::string, std::string> call_layer(JSContext* ctx, JSValueConst invoke,
                                                   std::string_view package_id, const std::string& request) {
    JsValue text(ctx, JS_NewStringLen(ctx, request.data(), request.size()));
    if (text.is_exception()) {
        return std::unexpected(
            fmt::format("invoke {}: {}", package_id, message(take_allocation_failure(ctx))));
    }
    const std::array<JSValueConst, 1> args{text.get()};
    auto returned = call_function(ctx, invoke, JS_UNDEFINED, args);
    if (!returned) {
        return std::unexpected(fmt::format("invoke {}: {}", package_id, message(returned.error())));
    }
    JsValue value = std::move(*returned);
    // An invoke function may answer directly or through a promise. Whatever the promise settles to
    // must then pass the same string test as a direct answer.
    if (JS_IsPromise(value.get())) {
        auto settled = wait_for_promise(ctx, value.get());
        if (!settled) {
            return std::unexpected(
                fmt::format("invoke {} promise: {}", package_id, message(settled.error())));
        }
        value = std::move(*settled);
    }
    // Has to come before JS_ToCStringLen, which converts other values to text: the number 42 would
    // otherwise pass as the reply "42", and an object could run its own toString.
    if (!JS_IsString(value.get())) {
        return std::unexpected(fmt::format("invoke {} non-string: {}", package_id,
                                           message(conversion_error(kind_name(ctx, value.get()), "string"))));
    }
    std::size_t length = 0;
    const char* chars = JS_ToCStringLen(ctx, &length, value.get());
    if (chars == nullptr) {
        return std::unexpected(
            fmt::format("invoke {} non-string: {}", package_id, message(take_allocation_failure(ctx))));
    }
    // Copied by length, so a reply with a NUL inside stays whole, and copied before JS_FreeCString
    // releases the bytes.
    std::string reply(chars, length);
    JS_FreeCString(ctx, chars);
    return reply;
}

// The output-map id of a reply's "f0": {"_ref": "Float32Array", "_id": n >= 0}.
std::optional<std::uint64_t> f0_reference(const nlohmann::json& reply) {
    const auto f0 = reply.find("f0");
    // A missing or differently shaped reference gives nothing, which run_post_pitch takes as
    // "curve unchanged" and not as a failure.
    if (f0 == reply.end() || !f0->is_object()) {
        return std::nullopt;
    }
    const auto ref = f0->find("_ref");
    const auto id = f0->find("_id");
    if (ref == f0->end() || id == f0->end() || !ref->is_string() ||
        ref->get_ref<const std::string&>() != "Float32Array") {
        return std::nullopt;
    }
    // JSON integers can be held as unsigned or signed. A 7 held either way gives 7, while -1 or a
    // value held as floating point gives nothing.
    if (id->is_number_unsigned()) {
        return id->get<std::uint64_t>();
    }
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(id->get<std::int64_t>());
    }
    return std::nullopt;
}

// Integers up to 2^53 are exact as JavaScript numbers. Larger ids are converted straight to double
// and may be rounded (2^53 + 1 becomes 2^53), which also keeps ids from 2^63 upwards from turning
// negative in the signed cast.
JSValue script_number(JSContext* ctx, std::uint64_t value) {
    constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
    return value <= kExact ? JS_NewInt64(ctx, static_cast<std::int64_t>(value))
                           : JS_NewFloat64(ctx, static_cast<double>(value));
}

void log_diagnostics(std::string_view package_id, const nlohmann::json& reply) {
    const auto diagnostics = reply.find("diagnostics");
    // The level is tested ahead of the loop, so no diagnostic is turned into text while debug
    // output is off.
    if (diagnostics == reply.end() || !diagnostics->is_array() ||
        !logging::enabled(logging::Level::Debug, kPostPitchLogTarget)) {
        return;
    }
    for (const nlohmann::json& diagnostic : *diagnostics) {
        logging::emit(logging::Level::Debug, kPostPitchLogTarget, "guest post-pitch diagnostic",
                      {{"package_id", logging::Shown{std::string(package_id)}},
                       {"diagnostic", logging::Shown{base::to_json_text(diagnostic)}}});
    }
}

// The frame checks of the final curve against the caller's input.
std::expected<void, std::string> check_frames(std::span<const float> input, std::span<const float> output,
                                              bool preserve_unvoiced) {
    // Indexes `input` by the frames of `output`, so both must have the same length; run_post_pitch
    // compares the lengths before it calls this.
    for (std::size_t frame = 0; frame < output.size(); ++frame) {
        const float value = output[frame];
        // Must precede the threshold test: NaN < 40 is false, so a NaN would count there as a
        // voiced frame.
        if (!std::isfinite(value)) {
            return std::unexpected(fmt::format("post-pitch produced non-finite f0 at frame {}", frame));
        }
        // Only the side of the 40 Hz threshold counts: 0 to 35 and 220 to 440 pass, 0 to 40 and
        // 220 to 39.9 fail. `input` is the curve from before the first layer, so a layer may cross
        // the threshold if a later one crosses back.
        if (preserve_unvoiced && (value < kUnvoicedBelowHz) != (input[frame] < kUnvoicedBelowHz)) {
            return std::unexpected(fmt::format("post-pitch flipped unvoiced frame {}", frame));
        }
    }
    return {};
}

} // namespace

std::expected<void, std::string> run_post_pitch(std::span<const GuestLayer> layers,
                                                const GuestPitchInput& input, std::span<float> f0,
                                                std::chrono::nanoseconds time_limit) {
    if (layers.empty()) {
        return {};
    }
    const std::size_t n = f0.size();
    // 100 frames with 99 note ids, for instance, end here before any environment is made.
    if (input.score_f0.size() != n || input.alignment.size() != n || input.note_ids.size() != n) {
        return std::unexpected(fmt::format(
            "guest post-pitch context mismatch: {} frames but score_f0={}, alignment={}, note_ids={}", n,
            input.score_f0.size(), input.alignment.size(), input.note_ids.size()));
    }

    // Runtime (128 MiB), the time limit armed, then the context and its
    // set-up with the guest files of every layer at once. Declared first, so
    // that every script value below is released before it.
    std::vector<GuestPackage> packages;
    packages.reserve(layers.size());
    for (const GuestLayer& layer : layers) {
        // Holds a pointer to the layer's own file map, so `layers` must stay in place while the
        // set-up reads it.
        packages.push_back(GuestPackage{layer.package_id, &layer.files});
    }
    SetupOptions options;
    options.deadline = time_limit;
    auto environment = set_up_environment(options, packages);
    if (!environment) {
        return std::unexpected(setup_message(environment.error(), {}));
    }
    JSContext* ctx = environment->context();
    // QuickJS measures stack use from a recorded stack top. Taking it again here ties the limit to
    // the thread and call depth that run the scripts.
    JS_UpdateStackTop(environment->runtime());
    JsValue global(ctx, JS_GetGlobalObject(ctx));

    // The kernel's buffer functions, before any bundle can replace them.
    auto load_buf = global_function(ctx, global.get(), "__loadBuf");
    if (!load_buf) {
        return std::unexpected("missing __loadBuf: " + message(load_buf.error()));
    }
    auto get_out_buf = global_function(ctx, global.get(), "__getOutBuf");
    if (!get_out_buf) {
        return std::unexpected("missing __getOutBuf: " + message(get_out_buf.error()));
    }

    // Every bundle with the invoke entry of its own registration.
    std::vector<JsValue> invokes;
    invokes.reserve(layers.size());
    // All bundles load before the first layer is invoked, so one that fails stops the run before
    // any layer's work. The push order pairs invokes[i] with layers[i], and a package listed twice
    // is evaluated twice.
    for (const GuestLayer& layer : layers) {
        if (!clear_invoke_entries(ctx, global.get())) {
            return std::unexpected(fmt::format("{} has no invoke: the invoke entry of an earlier bundle "
                                               "cannot be cleared",
                                               layer.package_id));
        }
        auto invoke = load_bundle(*environment, layer.source);
        if (!invoke) {
            return std::unexpected(setup_message(invoke.error(), layer.package_id));
        }
        // The function is held here, so clearing the global names for the next bundle does not
        // take it away.
        invokes.push_back(std::move(*invoke));
    }

    // Scripts work on a copy. `f0` itself never enters the environment and stays the reference for
    // the final check.
    auto current = new_f0_array(ctx, f0);
    if (!current) {
        return std::unexpected("create f0 buffer: " + message(current.error()));
    }
    if (auto lent = lend(ctx, load_buf->get(), kF0Id, current->get()); !lent) {
        return std::unexpected("load f0 buffer: " + message(lent.error()));
    }
    auto score_f0 = new_f0_array(ctx, input.score_f0);
    if (!score_f0) {
        return std::unexpected("create score_f0 buffer: " + message(score_f0.error()));
    }
    if (auto lent = lend(ctx, load_buf->get(), kScoreF0Id, score_f0->get()); !lent) {
        return std::unexpected("load score_f0 buffer: " + message(lent.error()));
    }

    nlohmann::json request = request_template(input);
    // `current` and `current_id` change together: the array last lent and the id it was lent
    // under. If layer 1 yields a buffer, layer 2 is sent id 3; if layer 2 yields none, layer 3 is
    // sent 3 again, and the next yield becomes 4.
    std::int64_t current_id = kF0Id;
    std::int64_t next_id = kFirstReloadId;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const GuestLayer& layer = layers[i];
        // Replaces the whole object, so no parameter of the previous layer remains in the request.
        request["config"] = config_object(layer.config);
        request["context"]["f0"]["_id"] = current_id;
        const std::string text = base::to_json_text(request);
        // JS_NewStringLen expects UTF-8, so a request with other bytes is refused here, under the
        // package's name, before it reaches the engine.
        if (!base::is_valid_utf8(text)) {
            return std::unexpected(fmt::format(
                "serialize {} request: the request holds text that is not UTF-8", layer.package_id));
        }
        auto reply_text = call_layer(ctx, invokes[i].get(), layer.package_id, text);
        if (!reply_text) {
            return std::unexpected(std::move(reply_text.error()));
        }
        auto parsed = base::parse_json_text(*reply_text, kScriptMemoryLimit);
        if (!parsed) {
            return std::unexpected(
                fmt::format("{} response JSON: {}", layer.package_id, parsed.error().text()));
        }
        const nlohmann::json& reply = parsed->value;
        // Valid JSON that is not an object, such as null, means "no change": the next layer gets
        // the same F0 id. Text that is not JSON has already ended the run.
        if (!reply.is_object()) {
            continue;
        }
        // The key alone stops the run, whatever its value and even beside a valid "f0".
        // {"error":{"message":"bad"}} from a.pitch gives "a.pitch: bad"; {"error":"bad"} gives
        // "a.pitch: plugin error".
        if (const auto error = reply.find("error"); error != reply.end()) {
            std::string text_of_error = "plugin error";
            if (error->is_object()) {
                if (const auto found = error->find("message"); found != error->end() && found->is_string()) {
                    text_of_error = found->get<std::string>();
                }
            }
            return std::unexpected(fmt::format("{}: {}", layer.package_id, text_of_error));
        }
        // Placed before the F0 reference is read, so a layer that leaves the curve alone still has
        // its diagnostics logged.
        log_diagnostics(layer.package_id, reply);
        const auto out_id = f0_reference(reply);
        if (!out_id) {
            continue;
        }
        JsValue id_value(ctx, script_number(ctx, *out_id));
        const std::array<JSValueConst, 1> args{id_value.get()};
        auto yielded = call_function(ctx, get_out_buf->get(), JS_UNDEFINED, args);
        if (!yielded) {
            return std::unexpected(fmt::format("__getOutBuf({}): {}", *out_id, message(yielded.error())));
        }
        // The script chose the id, so the type of what it led to is checked at once, while the
        // error can still name the layer.
        if (JS_GetTypedArrayKind(yielded->get()) != JS_TYPED_ARRAY_FLOAT32) {
            return std::unexpected(
                fmt::format("{} resolved yield is not Float32Array: {}", layer.package_id,
                            message(conversion_error(kind_name(ctx, yielded->get()), "Float32Array"))));
        }
        // A request can name only buffers of the input map, so the yielded array has to be entered
        // there before the next layer can be told its id.
        if (auto lent = lend(ctx, load_buf->get(), next_id, yielded->get()); !lent) {
            return std::unexpected(
                fmt::format("reload {} yield buffer: {}", layer.package_id, message(lent.error())));
        }
        *current = std::move(*yielded);
        current_id = next_id++;
    }

    // Looked up after the last script call, since a script can detach its buffer, and no script
    // runs between here and the copy below.
    const TypedArrayMemory memory = typed_array_memory(ctx, current->get());
    if (!memory.accessible) {
        return std::unexpected(std::string("f0 buffer detached after post-pitch"));
    }
    if (reinterpret_cast<std::uintptr_t>(memory.data) % alignof(float) != 0) {
        return std::unexpected(std::string("f0 buffer misaligned for f32"));
    }
    // Only the final length is compared with the input: 400 bytes are 100 frames, which pass for a
    // curve of 100 and fail for one of 99.
    const std::size_t count = memory.byte_length / sizeof(float);
    if (count != n) {
        return std::unexpected(fmt::format("post-pitch buffer length {} != input {}", count, n));
    }
    std::vector<float> result(n);
    if (n != 0) {
        std::memcpy(result.data(), memory.data, n * sizeof(float));
    }
    // `f0` must still hold the input at this point; copying the result into it first would compare
    // the curve with itself.
    if (auto checked = check_frames(f0, result, input.preserve_unvoiced); !checked) {
        return checked;
    }
    std::copy(result.begin(), result.end(), f0.begin());
    return {};
}

} // namespace editor::plugins
