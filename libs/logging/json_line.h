// The JSON Lines form of a log event: the log file's lines, and the engine's
// standard-error lines that the editor reads back from its engine child.
//
// One object per line, keys in this order: "timestamp" (standard error only),
// "level", "fields" (the message under "message" first, then the fields in
// the order recorded), "target", and inside spans "span" (the innermost span's
// fields and "name") and "spans" (every enclosing span, outermost first).
#pragma once

#include "logging/event.h"

#include <span>
#include <string>
#include <string_view>

namespace logging {

// The line with its line break; `timestamp` empty leaves the key out.
std::string format_json_line(const Event& event, std::span<const Span* const> spans,
                             std::string_view timestamp);

} // namespace logging
