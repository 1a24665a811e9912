// `console.log` for plug-in scripts: one line per call on standard output,
// apart from the program's log.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <expected>
#include <string>

namespace editor::surface::simd {

// Assigns a new object holding only `log` to the global `console`.
std::expected<void, plugins::ScriptError> install_console(JSContext* ctx, JSValueConst global);

// The text of one argument: strings as they are, numbers in shortest
// positional form ("1000000000000000000000", "0.0000001", "-0", "inf",
// "NaN"), "true"/"false", and a diagnostic form for everything else.
std::string console_text(JSContext* ctx, JSValueConst value);

} // namespace editor::surface::simd
