// The text form of a log event on standard error:
//
//   2026-12-12T18:09:49.123456Z  INFO outer:inner: ready count=3 job=7
//
// timestamp, the level in five characters, the enclosing spans' names, the
// message, the event's fields as name=value, then the fields of each span that
// has some. No target, no colour codes.
#pragma once

#include "logging/event.h"

#include <span>
#include <string>
#include <string_view>

namespace logging {

// The line with its line break.
std::string format_text_line(const Event& event, std::span<const Span* const> spans,
                             std::string_view timestamp);

} // namespace logging
