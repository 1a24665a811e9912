// `TextEncoder` and `TextDecoder` for plug-in scripts, UTF-8 only.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <expected>

namespace editor::plugins {

// Gives the global object both constructors, each unless it already holds a
// function under that name. A global that holds some other value fails the
// installation with the conversion error.
std::expected<void, ScriptError> install_text_encoding(JSContext* ctx);

} // namespace editor::plugins
