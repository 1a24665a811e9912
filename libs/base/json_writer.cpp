/*
 * Produces JSON text by appending to a single string. Each open container has a flag in first_,
 * which separator() uses to put a comma before every entry but the first; begin and end calls must
 * therefore pair up. Commas come from key() and element(), not from the values, so one of these
 * has to precede each value inside a container. Records and variants are written as maps, and a
 * parsed value goes through walk_json_value, which calls back into write_json for each nested
 * level.
 */
#include "base/json_writer.h"

#include "base/json_value_walk.h"
#include "base/unicode.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Lays out shortest digits in the JSON number form: positional while the
// decimal point stays within 21 digits of the first digit and no more than
// five zeros follow it, scientific otherwise ("1e21", "1.5e-7"); whole
// positional values end in ".0".
template <class F> void append_shortest(std::string& out, F value) {
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same F. That is
    // why this is a template: widening a float to double first would bring in extra digits.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    // buf holds "-d.ddde+XX" or "-de+XX".
    const char* p = buf;
    // The sign is written at once so that the digits can be laid out without it; negative zero
    // comes out as "-0.0".
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    // Room enough, since the shortest form of a double has at most 17 significant digits.
    char digits[32];
    int length = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') {
            digits[length++] = *p;
        }
        ++p;
    }
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a '+' after the 'e' is stepped over.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    // Position of the decimal point relative to the first digit.
    const int point = exponent + 1;
    // Whole numbers: 1500 arrives as "1.5e+03", giving digits "15" and point 4, and becomes "15" +
    // "00" + ".0". 1e20 has point 21 and still lands here, while 1e21 has point 22 and goes to the
    // scientific form.
    if (length <= point && point <= 21) {
        out.append(digits, static_cast<std::size_t>(length));
        out.append(static_cast<std::size_t>(point - length), '0');
        out.append(".0");
    } else if (0 < point && point <= 21) {
        // The point falls inside the digits: 120.5 has digits "1205" and point 3.
        out.append(digits, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits + point, static_cast<std::size_t>(length - point));
    } else if (-6 < point && point <= 0) {
        // 0.058 has digits "58" and point -1, so one zero goes in between. The smallest power of
        // ten written this way is 0.000001, with point -5.
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, static_cast<std::size_t>(length));
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(length - 1));
        }
        // 1.5e-7 has point -6, and point - 1 restores the exponent -7, now without the padding
        // zero or plus sign that to_chars put in.
        out.push_back('e');
        char exp[16];
        auto r = std::to_chars(exp, exp + sizeof exp, point - 1);
        out.append(exp, r.ptr);
    }
}

} // namespace

// Bytes that need no change are not copied one by one: run marks where the pending stretch starts,
// and it is flushed when an escape or replacement interrupts it and once more at the end. In Keep
// mode bytes from 0x80 up count as ordinary ones.
void append_json_string(std::string& out, std::string_view value, InvalidUtf8 invalid) {
    out.push_back('"');
    std::size_t run = 0; // start of the current stretch of bytes copied as they are
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80 && invalid == InvalidUtf8::Replace) {
            const Utf8Step step = decode_utf8(value, i);
            if (!step.valid) {
                out.append(value.data() + run, i - run);
                append_utf8(out, kReplacementCharacter);
                run = i + step.length;
            }
            // Stops on the sequence's last byte because the loop's ++i takes the final step.
            i += step.length - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(value.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(esc, sizeof esc);
        }
        }
    }
    out.append(value.data() + run, value.size() - run);
    out.push_back('"');
}

void append_json_float(std::string& out, double value) {
    append_shortest(out, value);
}

void append_json_float(std::string& out, float value) {
    append_shortest(out, value);
}

void JsonWriter::separator() {
    // A value at the top level has no container around it and takes no comma.
    if (first_.empty()) {
        return;
    }
    if (first_.back()) {
        first_.back() = false;
    } else {
        out_.push_back(',');
    }
}

void JsonWriter::write(bool value) {
    out_.append(value ? "true" : "false");
}

void JsonWriter::write_signed(std::int64_t value) {
    // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void JsonWriter::write_unsigned(std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void JsonWriter::write(float value) {
    if (!std::isfinite(value)) {
        write_null();
        return;
    }
    append_json_float(out_, value);
}

void JsonWriter::write(double value) {
    if (!std::isfinite(value)) {
        write_null();
        return;
    }
    append_json_float(out_, value);
}

void JsonWriter::write(std::string_view value) {
    append_json_string(out_, value);
}

void JsonWriter::write_null() {
    out_.append("null");
}

void JsonWriter::write_json(const nlohmann::json& value) {
    walk_json_value(*this, value);
}

void JsonWriter::begin_record(std::string_view) {
    begin_map();
}

void JsonWriter::field(std::string_view name) {
    key(name);
}

void JsonWriter::end_record() {
    end_map();
}

void JsonWriter::begin_list() {
    out_.push_back('[');
    first_.push_back(true);
}

void JsonWriter::element() {
    separator();
}

void JsonWriter::end_list() {
    first_.pop_back();
    out_.push_back(']');
}

void JsonWriter::begin_map() {
    out_.push_back('{');
    first_.push_back(true);
}

void JsonWriter::key(std::string_view key) {
    separator();
    append_json_string(out_, key);
    out_.push_back(':');
}

void JsonWriter::end_map() {
    first_.pop_back();
    out_.push_back('}');
}

// Leaves the map open after the key, so the next value written becomes the variant's content and
// end_variant closes the brace.
void JsonWriter::begin_variant(std::string_view name) {
    begin_map();
    key(name);
}

void JsonWriter::end_variant() {
    end_map();
}

std::string to_json_text(const nlohmann::json& value) {
    JsonWriter w;
    w.write_json(value);
    return w.finish();
}

} // namespace base
