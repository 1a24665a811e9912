// The native kernel object of plug-in script contexts: 50 functions over
// Float32Arrays under the globals `tslib` and `__native_simd`, and a minimal
// `console.log` when the context has no `console` of its own.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <array>
#include <expected>
#include <string_view>

namespace editor::surface::simd {

// Installs `console` (unless present), then the kernel object under `tslib`
// and `__native_simd`. Stops at the first failing step; nothing is undone.
std::expected<void, plugins::ScriptError> register_simd_intrinsics(JSContext* ctx);

// The kernel object's function names in creation order.
extern const std::array<std::string_view, 50> kIntrinsicNames;

} // namespace editor::surface::simd
