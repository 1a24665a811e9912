// One log event as both outputs see it: level, target, message, typed fields
// in the order they were recorded, and the spans it happened inside.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace logging {

// Ordered from the most verbose to the most severe.
enum class Level { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);
// A level name in any ASCII case ("warn", "INFO"), or nothing.
std::optional<Level> parse_level(std::string_view text);

// A value recorded by its display form: a JSON string, shown bare in text.
struct Shown {
    std::string text;
};
// A value recorded by its debug form (already rendered): a JSON string, shown
// bare in text.
struct Debugged {
    std::string text;
};

// A field value. Plain text is a JSON string and is quoted with escapes in the
// text form; numbers and booleans are written as themselves.
using FieldValue = std::variant<std::string, Shown, Debugged, std::int64_t, std::uint64_t, double, bool>;

struct Field {
    std::string_view name; // a fixed name (string literal), like "count"
    FieldValue value;

    Field(std::string_view field_name, std::string_view text) : name(field_name), value(std::string(text)) {}
    Field(std::string_view field_name, const char* text) : name(field_name), value(std::string(text)) {}
    Field(std::string_view field_name, std::string text) : name(field_name), value(std::move(text)) {}
    Field(std::string_view field_name, Shown shown) : name(field_name), value(std::move(shown)) {}
    Field(std::string_view field_name, Debugged debugged) : name(field_name), value(std::move(debugged)) {}
    Field(std::string_view field_name, bool flag) : name(field_name), value(flag) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Field(std::string_view field_name, T number)
        : name(field_name), value(static_cast<std::int64_t>(number)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Field(std::string_view field_name, T number)
        : name(field_name), value(static_cast<std::uint64_t>(number)) {}
    template <std::floating_point T>
    Field(std::string_view field_name, T number) : name(field_name), value(static_cast<double>(number)) {}
};

// A span: a named region of work whose fields show on every event inside it.
struct Span {
    std::string_view name; // fixed name
    std::string_view target;
    Level level = Level::Info;
    std::vector<Field> fields;
};

struct Event {
    Level level = Level::Info;
    std::string_view target;
    std::string_view message;
    std::span<const Field> fields; // besides the message
};

} // namespace logging
