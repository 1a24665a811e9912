// Driving a script promise to its outcome from the host, one pending job at a
// time. The interpreter has no query for a promise's state, so the outcome is
// observed through `then` callbacks of our own.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <expected>

namespace editor::plugins {

// Runs pending jobs of the context's runtime until `promise` settles: its
// value when fulfilled; an Exception error when it is rejected or a job
// throws (an interrupt included); DeadLock as soon as it is still pending and
// no job is left.
std::expected<JsValue, ScriptError> wait_for_promise(JSContext* ctx, JSValueConst promise);

} // namespace editor::plugins
