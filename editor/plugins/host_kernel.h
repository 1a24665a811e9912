// The host kernel: a JavaScript program of ours (host_kernel.js, carried in
// the editor as constant text) evaluated in every plug-in context before the
// package's files and bundle. It gives bundles `plugin`, `Time`, the buffer
// functions and the invoke entry the host calls with one request text.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <expected>
#include <string_view>

namespace editor::plugins {

// The kernel's text, byte for byte as host_kernel.js holds it.
std::string_view host_kernel_source();

// Evaluates the kernel as a strict global script in `ctx`, handing it the
// host's writer of plain replies (plain_json.h) on the way.
std::expected<void, ScriptError> evaluate_host_kernel(JSContext* ctx);

} // namespace editor::plugins
