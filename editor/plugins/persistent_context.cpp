#include "editor/plugins/persistent_context.h"

#include "editor/plugins/native_binding.h"
#include "editor/plugins/promise_wait.h"

#include <array>
#include <utility>

namespace editor::plugins {

std::expected<std::shared_ptr<PersistentPluginContext>, std::string>
PersistentPluginContext::create(std::string_view plugin_id, std::string_view bundle,
                                const GuestFileMap& files, std::chrono::nanoseconds timeout) {
    const std::array<GuestPackage, 1> packages{GuestPackage{plugin_id, &files}};
    // The call limit bounds the set-up too (mended fault: set-up had no time
    // limit, and a bundle looping at top level hung its thread for good); it
    // is lifted once the invoke function is in hand, since time between
    // requests never counts.
    SetupOptions options;
    options.deadline = timeout;
    auto environment = set_up_environment(options, packages);
    if (!environment) {
        return std::unexpected(message(environment.error()));
    }
    auto invoke_fn = load_bundle(*environment, bundle);
    if (!invoke_fn) {
        return std::unexpected(message(invoke_fn.error()));
    }
    environment->disarm();
    return std::shared_ptr<PersistentPluginContext>(
        new PersistentPluginContext(std::move(*environment), std::move(*invoke_fn), timeout));
}

PersistentPluginContext::PersistentPluginContext(ScriptEnvironment environment, JsValue invoke_fn,
                                                 std::chrono::nanoseconds timeout)
    : invoke_fn_(std::move(invoke_fn)), environment_(std::move(environment)), timeout_(timeout) {}

PersistentPluginContext::~PersistentPluginContext() {
    invoke_fn_.reset();
    // environment_ then frees the context, then the runtime.
}

std::expected<std::string, std::string> PersistentPluginContext::invoke(std::string_view request_json) {
    if (busy_) {
        return std::unexpected(std::string("invoke plugin: context is already serving a request"));
    }
    busy_ = true;
    JSContext* ctx = environment_.context();
    // The stack may start elsewhere than at the previous request.
    JS_UpdateStackTop(environment_.runtime());
    environment_.arm(timeout_);
    // A reply the host writes is taken as it was written, without a script
    // string of it; nothing of it outlasts this request.
    reply_.text.reset();
    JS_SetContextOpaque(ctx, &reply_);
    struct Release {
        PersistentPluginContext& self;
        ~Release() {
            JS_SetContextOpaque(self.environment_.context(), nullptr);
            self.reply_.text.reset();
            self.environment_.disarm();
            self.busy_ = false;
        }
    } release{*this};

    JsValue request(ctx, JS_NewStringLen(ctx, request_json.data(), request_json.size()));
    if (request.is_exception()) {
        return std::unexpected("invoke plugin: " + message(take_allocation_failure(ctx)));
    }
    const std::array<JSValueConst, 1> args{request.get()};
    auto returned = call_function(ctx, invoke_fn_.get(), JS_UNDEFINED, args);
    if (!returned) {
        return std::unexpected("invoke plugin: " + message(returned.error()));
    }
    JsValue value = std::move(*returned);
    if (JS_IsPromise(value.get())) {
        auto settled = wait_for_promise(ctx, value.get());
        if (!settled) {
            return std::unexpected("finish plugin promise: " + message(settled.error()));
        }
        value = std::move(*settled);
    }
    if (!JS_IsString(value.get())) {
        return std::unexpected("plugin returned non-string: " + std::string(kind_name(ctx, value.get())));
    }
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, value.get());
    if (text == nullptr) {
        return std::unexpected("plugin returned non-string: " + message(take_allocation_failure(ctx)));
    }
    std::string reply(text, length);
    JS_FreeCString(ctx, text);
    if (reply.empty() && reply_.text) {
        return std::move(*reply_.text);
    }
    return reply;
}

} // namespace editor::plugins
