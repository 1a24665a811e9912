/*
 * Builds one event's JSON line by appending straight into a single string, with no intermediate
 * document. The outer function fixes the order of keys and writes the punctuation between them,
 * while the helpers write names, values and whole spans. Message, target, field names and string
 * values all go through one escaping helper, so a line break inside a text cannot split the line.
 * The helpers share no state beyond the output string, so calls on different strings do not affect
 * each other.
 */
#include "logging/json_line.h"

#include "base/json_writer.h"
#include "base/overloaded.h"
#include "base/unicode.h"

#include <charconv>
#include <cmath>

namespace logging {

namespace {

// Log texts are written as JSON strings with invalid UTF-8 replaced.
void append_text(std::string& out, std::string_view text) {
    base::append_json_string(out, text, base::InvalidUtf8::Replace);
}

void append_json_double(std::string& out, double value) {
    // JSON has no literal for NaN or the infinities, so these become null; written as numbers they
    // would make the whole line unparsable.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The JSON writer's form: shortest digits, whole values with ".0".
    base::append_json_float(out, value);
}

// Plain strings, Shown and Debugged values all end up as escaped JSON strings; numbers and
// booleans stay bare, so a reader gets them back with their type.
void append_json_value(std::string& out, const FieldValue& value) {
    std::visit(base::Overloaded{
                   [&](const std::string& text) { append_text(out, text); },
                   [&](const Shown& shown) { append_text(out, shown.text); },
                   [&](const Debugged& debugged) { append_text(out, debugged.text); },
                   [&](std::int64_t n) {
                       // The longest 64-bit value takes 20 characters, sign included, so to_chars
                       // cannot run out of room. It writes no terminator, which is why the end
                       // pointer bounds the append.
                       char buffer[24];
                       out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
                   },
                   [&](std::uint64_t n) {
                       char buffer[24];
                       out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
                   },
                   [&](double n) { append_json_double(out, n); },
                   [&](bool flag) { out += flag ? "true" : "false"; },
               },
               value);
}

// Appends `"name":value` pairs, each preceded by a comma unless it is first.
void append_json_fields(std::string& out, std::span<const Field> fields, bool first) {
    for (const Field& field : fields) {
        if (!first) {
            out += ',';
        }
        first = false;
        append_text(out, field.name);
        out += ':';
        append_json_value(out, field.value);
    }
}

void append_json_span(std::string& out, const Span& span) {
    out += '{';
    append_json_fields(out, span.fields, true);
    // The name comes last, so it needs a comma only after fields: a span without any gives
    // {"name":"studio"}, one with a job gives {"job":7,"name":"request"}.
    if (!span.fields.empty()) {
        out += ',';
    }
    out += "\"name\":";
    append_text(out, span.name);
    out += '}';
}

} // namespace

std::string format_json_line(const Event& event, std::span<const Span* const> spans,
                             std::string_view timestamp) {
    std::string out;
    out.reserve(160);
    out += '{';
    if (!timestamp.empty()) {
        out += "\"timestamp\":";
        append_text(out, timestamp);
        out += ',';
    }
    out += "\"level\":\"";
    out += level_name(event.level);
    out += "\",\"fields\":{\"message\":";
    append_text(out, event.message);
    // The message already opened the object, so even the first field needs its comma.
    append_json_fields(out, event.fields, false);
    out += "},\"target\":";
    append_text(out, event.target);
    if (!spans.empty()) {
        out += ",\"span\":";
        // The list runs outermost first, so the last entry is the innermost span. It is written
        // here and again at the end of "spans".
        append_json_span(out, *spans.back());
        out += ",\"spans\":[";
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            append_json_span(out, *spans[i]);
        }
        out += ']';
    }
    out += "}\n";
    return out;
}

} // namespace logging
