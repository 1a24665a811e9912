// The script context a language package keeps between requests: set up once
// with the 128 MiB limit and under the time limit of a call, then one request
// text in and one reply text out per `invoke`, each under its own time limit.
#pragma once

#include "editor/plugins/guest_files.h"
#include "editor/plugins/js_value.h"
#include "editor/plugins/plain_json.h"
#include "editor/plugins/script_setup.h"

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace editor::plugins {

class PersistentPluginContext {
public:
    // Runs the whole set-up sequence; on failure the message of the failed
    // step ("eval plugin bundle: ...", "plugin has no invoke function: ...").
    // `timeout` is the limit of the set-up and of each invoke: 10 s wherever
    // the editor builds one.
    static std::expected<std::shared_ptr<PersistentPluginContext>, std::string>
    create(std::string_view plugin_id, std::string_view bundle, const GuestFileMap& files,
           std::chrono::nanoseconds timeout = kScriptTimeLimit);

    ~PersistentPluginContext();
    PersistentPluginContext(const PersistentPluginContext&) = delete;
    PersistentPluginContext& operator=(const PersistentPluginContext&) = delete;

    // Calls the kernel's invoke function with the request and drives its
    // promise. Errors: "invoke plugin: {}", "finish plugin promise: {}",
    // "plugin returned non-string: {}". The context stays usable after any of them.
    std::expected<std::string, std::string> invoke(std::string_view request_json);

    std::chrono::nanoseconds timeout() const { return timeout_; }
    JSContext* context() const { return environment_.context(); }

private:
    PersistentPluginContext(ScriptEnvironment environment, JsValue invoke_fn,
                            std::chrono::nanoseconds timeout);

    // Freed in the order invoke function, context, runtime (see the destructor).
    JsValue invoke_fn_;
    ScriptEnvironment environment_;
    std::chrono::nanoseconds timeout_;
    bool busy_ = false;
    ReplySlot reply_; // the host-written reply of the request being served
};

} // namespace editor::plugins
