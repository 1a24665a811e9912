// The JSON text of a script value made of plain data, written by the host
// straight from the script's values: the very bytes that the host kernel's
// reply copy gives through JSON.stringify, without the copy and without a
// script call per value.
//
// Plain data is what the copy changes nothing of and what JSON.stringify
// calls no script for: objects whose prototype is Object.prototype and arrays
// whose prototype is Array.prototype (no proxies, no typed arrays or
// buffers), holding own data properties only (no accessors, no "toJSON", no
// functions) and arrays without holes; strings, numbers, booleans, null, and
// undefined and symbols where JSON leaves them out; neither prototype holding
// a "toJSON". Anything else, nesting deeper than 256 levels, text beyond
// 64 MiB or more than 2^20 members left out gives none, and the kernel writes
// the reply its own way. Nothing the script defined runs while the value is
// read.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <expected>
#include <optional>
#include <string>

namespace editor::plugins {

std::optional<std::string> plain_json_text(JSContext* ctx, JSValueConst value);

// Defines the global function "__velmoraPlainJson" (the text above as a
// script string, or undefined) that the host kernel takes up, and removes,
// as it is evaluated.
std::expected<void, ScriptError> install_plain_json(JSContext* ctx);

} // namespace editor::plugins
