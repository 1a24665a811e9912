// Lines that the engine child writes on its standard error, read for the
// render log: JSON Lines of the engine's logging, or plain text (a crash
// message, a library's output, text with terminal colour codes) whose level
// is guessed from its words. Every line gives exactly one ParsedLogLine.
#pragma once

#include "logging/event.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace editor::diagnostics {

using LogLevel = logging::Level;

struct ParsedLogLine {
    LogLevel level = LogLevel::Info;
    std::optional<std::string> target; // the event's module path; never empty
    std::string text;

    friend bool operator==(const ParsedLogLine&, const ParsedLogLine&) = default;
};

// One line of text, without its line break.
ParsedLogLine parse_child_log(std::string_view line);

// `text` without terminal escape sequences (CSI, OSC and two-character
// escapes); a sequence still open at the end is dropped.
std::string strip_ansi(std::string_view text);

// A JSON string's content, or any other value as compact JSON text.
std::string display_field(const nlohmann::json& value);

} // namespace editor::diagnostics
