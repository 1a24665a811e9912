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

//
// With `wire`, the value is a reply document and its text is the one the
// kernel writes after turning its timing fields into their wire form (its
// own copy of the document, then the same JSON.stringify): "phones", "rows"
// and "labels" lists hold spans whose "start"/"end" are left out and whose
// "start100ns"/"end100ns" hold the picked time, "timingEdits" lists the same
// for "boundaryOffset"/"boundaryOffset100ns", and "phonePlan", "engineScore"
// and "value" are documents again. Any time that is missing, not a finite
// number or in conflict, any span or edit that is no object, and any of
// these names on Object.prototype give none, so the kernel reports it.
std::optional<std::string> plain_json_text(JSContext* ctx, JSValueConst value, bool wire = false);

// Where a host that reads replies as C++ text takes the writer's text
// without a script string of it: while one is set as the context's opaque
// pointer, the writer leaves its text here and gives the script the empty
// string, which is no JSON text and so no reply the kernel writes itself.
struct ReplySlot {
    std::optional<std::string> text;
};

// Defines the global function "__velmoraPlainJson" (value, wire) (the text
// above as a script string, or undefined) that the host kernel takes up, and removes,
// as it is evaluated.
std::expected<void, ScriptError> install_plain_json(JSContext* ctx);

} // namespace editor::plugins
