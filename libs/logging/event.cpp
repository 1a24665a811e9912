/*
 * Converts levels to their upper-case names and back; parsing compares against level_name, so both
 * directions share one spelling.
 */
#include "logging/event.h"

#include "base/unicode.h"

namespace logging {

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    return "INFO";
}

std::optional<Level> parse_level(std::string_view text) {
    for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
        if (base::ascii_iequals(text, level_name(level))) {
            return level;
        }
    }
    // Empty text, padded text such as " info" and "off" all end here; the filter handles "off"
    // itself.
    return std::nullopt;
}

} // namespace logging
