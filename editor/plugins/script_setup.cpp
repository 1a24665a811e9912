/*
 * Builds a script environment in a fixed order and loads a plugin bundle into it. Setup creates
 * the runtime, applies the memory and time limits, creates the context, then installs the globals,
 * the host kernel and the guest files. load_bundle runs afterwards in that context and hands back
 * the bundle's invoke function. A failing step ends the work with an error naming it, unless the
 * options let it pass, and a half-built environment frees what it holds as it goes out of scope.
 */
#include "editor/plugins/script_setup.h"

#include "editor/plugins/host_kernel.h"
#include "editor/plugins/native_binding.h"
#include "editor/plugins/simd/intrinsics.h"
#include "editor/plugins/text_encoding.h"

#include "base/version.h"
#include "plugin_protocol/json_tree.h"

#include <array>
#include <utility>

namespace editor::plugins {

std::string message(const SetupError& error) {
    std::string_view prefix;
    switch (error.step) {
    case SetupStep::Runtime:
        prefix = "create QuickJS runtime: ";
        break;
    case SetupStep::Context:
        prefix = "create QuickJS context: ";
        break;
    case SetupStep::VectorIntrinsics:
        prefix = "register simd intrinsics: ";
        break;
    case SetupStep::TextEncoding:
        prefix = "install text encoding: ";
        break;
    case SetupStep::HostVersion:
        prefix = "install host version: ";
        break;
    case SetupStep::HostKernel:
        prefix = "eval host kernel: ";
        break;
    case SetupStep::GuestFiles:
        prefix = "install guest files: ";
        break;
    case SetupStep::Bundle:
        prefix = "eval plugin bundle: ";
        break;
    case SetupStep::InvokeFunction:
        prefix = "plugin has no invoke function: ";
        break;
    }
    // The inner call is the overload for the script error, not a recursion.
    return std::string(prefix) + message(error.error);
}

ScriptEnvironment::~ScriptEnvironment() {
    release();
}

// The runtime's interrupt handler points at the heap object behind deadline_, whose address the
// move keeps, so an armed limit goes on working under the new owner. The source is left with null
// pointers and frees nothing.
ScriptEnvironment::ScriptEnvironment(ScriptEnvironment&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)), context_(std::exchange(other.context_, nullptr)),
      deadline_(std::move(other.deadline_)) {}

ScriptEnvironment& ScriptEnvironment::operator=(ScriptEnvironment&& other) noexcept {
    if (this != &other) {
        // Frees the old runtime while its deadline object still exists; replacing deadline_ first
        // would leave the handler pointing at freed memory.
        release();
        runtime_ = std::exchange(other.runtime_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
        deadline_ = std::move(other.deadline_);
    }
    return *this;
}

// The context goes first, as it lives inside the runtime. Nulling both pointers makes a second
// call do nothing.
void ScriptEnvironment::release() {
    if (context_ != nullptr) {
        JS_FreeContext(context_);
        context_ = nullptr;
    }
    if (runtime_ != nullptr) {
        JS_FreeRuntime(runtime_);
        runtime_ = nullptr;
    }
}

void ScriptEnvironment::arm(std::chrono::nanoseconds timeout) {
    // One deadline object serves the whole life of the environment; arming again restarts its
    // clock with the new timeout.
    if (!deadline_) {
        deadline_ = std::make_unique<ScriptDeadline>();
    }
    deadline_->arm(runtime_, timeout);
}

void ScriptEnvironment::disarm() {
    ScriptDeadline::disarm(runtime_);
}

// The wire protocol's readers hold a reply's tree to what its script
// context may take.
static_assert(kScriptMemoryLimit == plugin_protocol::kReplyMemoryLimit);

std::expected<ScriptEnvironment, SetupError> set_up_environment(const SetupOptions& options,
                                                                std::span<const GuestPackage> packages) {
    ScriptEnvironment environment;
    environment.runtime_ = JS_NewRuntime();
    if (environment.runtime_ == nullptr) {
        return std::unexpected(SetupError{SetupStep::Runtime, {ScriptErrorKind::Allocation, {}}});
    }
    if (options.memory_limit) {
        JS_SetMemoryLimit(environment.runtime_, kScriptMemoryLimit);
    }
    // Armed before the context exists, so the rest of the setup counts against the limit too.
    // Success does not disarm it: the same clock runs on into whatever the caller does next, until
    // it disarms or arms again.
    if (options.deadline) {
        environment.arm(*options.deadline);
    }
    environment.context_ = JS_NewContext(environment.runtime_);
    if (environment.context_ == nullptr) {
        return std::unexpected(SetupError{SetupStep::Context, {ScriptErrorKind::Allocation, {}}});
    }
    JSContext* ctx = environment.context_;
    if (options.vector_intrinsics) {
        auto registered = simd::register_simd_intrinsics(ctx);
        // With ignore_intrinsics_failure set, the error is dropped and the setup goes on.
        if (!registered && !options.ignore_intrinsics_failure) {
            return std::unexpected(SetupError{SetupStep::VectorIntrinsics, std::move(registered.error())});
        }
    }
    if (auto installed = install_text_encoding(ctx); !installed) {
        return std::unexpected(SetupError{SetupStep::TextEncoding, std::move(installed.error())});
    }
    if (auto installed = install_host_version(ctx); !installed) {
        return std::unexpected(SetupError{SetupStep::HostVersion, std::move(installed.error())});
    }
    if (auto evaluated = evaluate_host_kernel(ctx); !evaluated) {
        return std::unexpected(SetupError{SetupStep::HostKernel, std::move(evaluated.error())});
    }
    if (auto installed = install_guest_files(ctx, packages); !installed) {
        return std::unexpected(SetupError{SetupStep::GuestFiles, std::move(installed.error())});
    }
    return environment;
}

std::expected<JsValue, SetupError> load_bundle(const ScriptEnvironment& environment,
                                               std::string_view bundle) {
    JSContext* ctx = environment.context();
    if (auto evaluated = eval_script(ctx, bundle, "<plugin bundle>"); !evaluated) {
        return std::unexpected(SetupError{SetupStep::Bundle, std::move(evaluated.error())});
    }
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    ScriptError last{ScriptErrorKind::Conversion, {}};
    // The first name that holds a function wins. If neither does, the error is that of the second
    // name, since each miss overwrites `last`: a getter that throws under the first name then goes
    // unreported.
    for (const char* name : {"__velmoraInvoke", "__velmoraPluginInvoke"}) {
        JsValue function(ctx, JS_GetPropertyStr(ctx, global.get(), name));
        if (function.is_exception()) {
            last = take_exception(ctx);
        } else if (JS_IsFunction(ctx, function.get())) {
            return function;
        } else {
            last = ScriptError{ScriptErrorKind::Conversion, "Error converting from js '" +
                                                                std::string(kind_name(ctx, function.get())) +
                                                                "' into type 'function'"};
        }
    }
    return std::unexpected(SetupError{SetupStep::InvokeFunction, std::move(last)});
}

std::expected<void, ScriptError> install_host_version(JSContext* ctx) {
    // The script evaluates to a function, and the version reaches it as an argument instead of
    // being pasted into the source, so no character in it needs escaping. Code that runs later can
    // neither reassign nor redefine the property.
    auto define = eval_script(ctx,
                              "(version) => Object.defineProperty(globalThis, \"__velmoraHostVersion\", "
                              "{value: version, writable: false, enumerable: true, configurable: false})",
                              "<host version>");
    if (!define) {
        return std::unexpected(std::move(define.error()));
    }
    JsValue version(ctx, JS_NewStringLen(ctx, base::kVersion.data(), base::kVersion.size()));
    if (version.is_exception()) {
        return std::unexpected(take_allocation_failure(ctx));
    }
    const std::array<JSValueConst, 1> args{version.get()};
    auto defined = call_function(ctx, define->get(), JS_UNDEFINED, args);
    if (!defined) {
        return std::unexpected(std::move(defined.error()));
    }
    return {};
}

} // namespace editor::plugins
