/*
 * Builds a log line by appending each part to one string in a fixed order, with helpers that write
 * straight into the caller's buffer. The message and the values given in display or debug form
 * pass through append_terminal_safe, while plain string values take the debug quoting instead.
 * Span fields and event fields share one routine, so they look alike in the line.
 */
#include "logging/text_line.h"

#include "base/debug_text.h"
#include "base/json_writer.h"
#include "base/overloaded.h"
#include "base/unicode.h"

#include <cmath>

#include <fmt/format.h>

namespace logging {

namespace {

// INFO and WARN carry a leading space so that what follows the level starts in the same column on
// each line.
std::string_view padded_level(Level level) {
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return " INFO";
    case Level::Warn:
        return " WARN";
    case Level::Error:
        return "ERROR";
    }
    // Reached by a value that matches no case above, which is then shown as INFO.
    return " INFO";
}

// Appends free text with the characters that drive a terminal made visible:
// ESC, BEL, backspace, form feed and DEL as \x1b, \x07, \x08, \x0c, \x7f, and
// U+0080..U+009F as \u{80}..\u{9f}. Invalid UTF-8 becomes U+FFFD.
void append_terminal_safe(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            switch (byte) {
            case 0x1B:
                out += "\\x1b";
                break;
            case 0x07:
                out += "\\x07";
                break;
            case 0x08:
                out += "\\x08";
                break;
            case 0x0C:
                out += "\\x0c";
                break;
            case 0x7F:
                out += "\\x7f";
                break;
            // Tabs and line breaks land here and pass unchanged, so one message can spread over
            // several output lines.
            default:
                out += static_cast<char>(byte);
            }
            continue;
        }
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (!step.valid) {
            base::append_utf8(out, base::kReplacementCharacter);
        } else if (step.code_point <= 0x9F) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(step.code_point));
        } else {
            out.append(text.substr(pos, step.length));
        }
        // The loop ends only if each step has a length of at least one, for invalid input too.
        pos += step.length;
    }
}

void append_double(std::string& out, double value) {
    // NaN and the infinities are spelled out before the JSON routine is reached, because JSON has
    // no number for them.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // As in the JSON lines: shortest digits, whole values with ".0".
    base::append_json_float(out, value);
}

// A new alternative of FieldValue needs its own lambda here. Without one the visit fails to
// compile, or an implicit conversion picks an existing lambda: a const char* would go to the bool
// one.
void append_value(std::string& out, const FieldValue& value) {
    std::visit(base::Overloaded{
                   [&](const std::string& text) { out += base::quote_debug(text); },
                   // Values given in display or debug form are shown as they
                   // are, but never with raw terminal controls.
                   [&](const Shown& shown) { append_terminal_safe(out, shown.text); },
                   [&](const Debugged& debugged) { append_terminal_safe(out, debugged.text); },
                   [&](std::int64_t n) { out += fmt::format("{}", n); },
                   [&](std::uint64_t n) { out += fmt::format("{}", n); },
                   [&](double n) { append_double(out, n); },
                   [&](bool flag) { out += flag ? "true" : "false"; },
               },
               value);
}

// Each field brings its own leading space, so an empty list adds nothing and callers write no
// separator.
void append_fields(std::string& out, std::span<const Field> fields) {
    for (const Field& field : fields) {
        out += ' ';
        out += field.name;
        out += '=';
        append_value(out, field.value);
    }
}

} // namespace

std::string format_text_line(const Event& event, std::span<const Span* const> spans,
                             std::string_view timestamp) {
    std::string out;
    out.reserve(128);
    out += timestamp;
    out += ' ';
    out += padded_level(event.level);
    out += ' ';
    if (!spans.empty()) {
        for (const Span* span : spans) {
            out += span->name;
            out += ':';
        }
        // Written only when there are span names, so a line without spans keeps a single space
        // between level and message.
        out += ' ';
    }
    append_terminal_safe(out, event.message);
    append_fields(out, event.fields);
    // Fields are not merged by name: count=3 on the event and count=4 on a span both appear, the
    // event's first.
    for (const Span* span : spans) {
        append_fields(out, span->fields);
    }
    out += '\n';
    return out;
}

} // namespace logging
