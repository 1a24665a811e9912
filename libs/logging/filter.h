// Which events are logged, from the `VELMORA_LOG` environment variable.
//
// The variable holds comma-separated directives: a level ("debug"), which
// applies to every target, or "target=level", which applies to the target and
// to the targets beneath it ("quillstone" covers "quillstone::studio"). The
// most specific directive that matches an event's target decides; an event
// whose target no directive matches is dropped. Levels are trace, debug, info,
// warn, error and off, in any ASCII case.
#pragma once

#include "logging/event.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

inline constexpr const char* kLogFilterVariable = "VELMORA_LOG";
// The target under which the ONNX Runtime binding logs.
inline constexpr std::string_view kOnnxRuntimeTarget = "onnxruntime";

struct FilterDirective {
    std::string target;           // empty: every target
    std::optional<Level> minimum; // nothing: "off"
};

struct Filter {
    std::vector<FilterDirective> directives; // in the order given

    bool enabled(Level level, std::string_view target) const;
};

// The whole text as a filter, or nothing when any directive does not parse or
// there is no directive at all.
std::optional<Filter> parse_filter(std::string_view text);

// "velmora=info,quillstone=info,onnxruntime=warn".
Filter default_filter();

// The filter for the variable's value (null when unset): the parsed value, or
// the default when it is unset, not UTF-8 or does not parse as a whole.
Filter filter_from_variable(const char* value);

} // namespace logging
