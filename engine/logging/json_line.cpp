/*
 * Builds one line of JSON from a log event and the spans passed with it. format_json_line writes
 * the outer object and hands names, texts, fields and spans to the append_json_* helpers; they
 * share one output string and only append to it, so the order of calls is the order of the text.
 * The caller of append_json_fields says whether a member already stands in the object, which
 * decides the first comma.
 */
#include "engine/logging/json_line.h"

#include "base/json_writer.h"
#include "base/unicode.h"

#include <charconv>
#include <cmath>

namespace engine::logging {

namespace {

// Merges the lambdas into one callable, so std::visit picks the branch by the type the variant
// holds.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

void append_json_double(std::string& out, double value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The JSON writer's form: shortest digits, whole values with ".0".
    base::append_json_float(out, value);
}

void append_json_value(std::string& out, const FieldValue& value) {
    std::visit(Overloaded{
                   [&](const std::string& text) { append_json_string(out, text); },
                   [&](const Shown& shown) { append_json_string(out, shown.text); },
                   [&](const Debugged& debugged) { append_json_string(out, debugged.text); },
                   [&](std::int64_t n) {
                       // The longest 64-bit values take 20 characters, such as
                       // -9223372036854775808, so to_chars cannot run out of room. It writes no
                       // terminator; the returned end pointer bounds the append.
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
        append_json_string(out, field.name);
        out += ':';
        append_json_value(out, field.value);
    }
}

void append_json_span(std::string& out, const Span& span) {
    out += '{';
    append_json_fields(out, span.fields, true);
    // The name comes last, so the comma depends on the fields: with none, the span is
    // {"name":"x"}.
    if (!span.fields.empty()) {
        out += ',';
    }
    out += "\"name\":";
    append_json_string(out, span.name);
    out += '}';
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the UTF-8 branch.
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const base::Utf8Step step = base::decode_utf8(text, pos);
            if (step.valid) {
                out.append(text.substr(pos, step.length));
            } else {
                base::append_utf8(out, base::kReplacementCharacter);
            }
            // An invalid sequence advances by its step too, giving one replacement character per
            // step.
            pos += step.length;
            continue;
        }
        ++pos;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
    out += '"';
}

std::string format_json_line(const Event& event, std::span<const Span* const> spans,
                             std::string_view timestamp) {
    std::string out;
    out.reserve(160);
    out += '{';
    if (!timestamp.empty()) {
        out += "\"timestamp\":";
        append_json_string(out, timestamp);
        out += ',';
    }
    // level_name goes in unescaped, so its text must need no JSON escaping.
    out += "\"level\":\"";
    out += level_name(event.level);
    out += "\",\"fields\":{\"message\":";
    append_json_string(out, event.message);
    append_json_fields(out, event.fields, false);
    out += "},\"target\":";
    append_json_string(out, event.target);
    if (!spans.empty()) {
        // The last span is written twice, alone here and again at the end of the list; the
        // pointers must not be null.
        out += ",\"span\":";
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
    // Line breaks inside escaped texts are already \n or \r sequences, so this newline marks the
    // record's end.
    out += "}\n";
    return out;
}

} // namespace engine::logging
