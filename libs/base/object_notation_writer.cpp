/*
 * Turns a sequence of calls into object-notation text, either compact or laid out over several
 * lines. Calls append straight to out_, while stack_ keeps one Open per unclosed bracket with its
 * separator and layout state. A begin call must be matched by its end call, and field, element,
 * key or member comes before the value it introduces. Nesting is bounded by budget_, from which an
 * open entry borrows one unit. Running out only sets failed_; writing carries on and finish
 * reports the error.
 */
#include "base/object_notation_writer.h"

#include "base/json_reader.h"
#include "base/json_value_walk.h"
#include "base/numeric.h"
#include "base/unicode.h"

#include <charconv>
#include <cmath>

namespace base {

namespace {

constexpr char kNotationHexDigits[] = "0123456789abcdef";

// Decides whether a character may stand as itself in a quoted string or must be written as an
// escape. The string writer deals with ASCII before asking, so the plain space never meets the
// white-space test here.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return false;
    }
    if (c > 0x3FFFD) {
        return false;
    }
    if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD)) {
        return false;
    }
    return !is_white_space(c) && !is_grapheme_extend(c) && !is_default_ignorable(c) && !is_format(c) &&
           !is_unassigned(c);
}

template <class F> void append_float(std::string& out, F value) {
    // NaN compares false with everything, so its sign has to come from signbit; the infinities can
    // use an ordinary comparison.
    if (std::isnan(value)) {
        out.append(std::signbit(value) ? "-NaN" : "NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    // Shortest round-trip digits in positional notation, padded with zeros.
    const std::string text = shortest_fixed_text(value);
    out.append(text);
    // Keeps a whole number recognisable as a float: 1 comes out as 1.0, while 1.5 is left alone.
    if (text.find('.') == std::string::npos) {
        out.append(".0");
    }
}

} // namespace

std::string_view message(ObjectNotationWriteError error) {
    switch (error) {
    case ObjectNotationWriteError::NestingLimit:
        return "nesting limit exceeded while writing object-notation text";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new enumerator lacks a case.
    return "object-notation write error";
}

// Appends the value in double quotes, escaping where needed. ASCII is handled byte by byte;
// anything from 0x80 up is decoded as UTF-8 and advances by the length of the decoded step.
void append_object_notation_string(std::string& out, std::string_view value) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < value.size()) {
        const unsigned char byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x80) {
            ++i;
            switch (byte) {
            case 0:
                out.append("\\0");
                continue;
            case '\t':
                out.append("\\t");
                continue;
            case '\n':
                out.append("\\n");
                continue;
            case '\r':
                out.append("\\r");
                continue;
            case '\'':
                out.append("\\'");
                continue;
            case '\\':
                out.append("\\\\");
                continue;
            case '"':
                out.append("\\\"");
                continue;
            default:
                break;
            }
            if (byte >= 0x20 && byte < 0x7F) {
                out.push_back(static_cast<char>(byte));
                continue;
            }
            out.append("\\u{");
            if (byte >= 16) {
                out.push_back(kNotationHexDigits[byte >> 4]);
            }
            out.push_back(kNotationHexDigits[byte & 15]);
            out.push_back('}');
            continue;
        }
        const Utf8Step step = decode_utf8(value, i);
        const char32_t c = step.code_point;
        if (is_printable(c)) {
            // Valid input is copied as it stands. For malformed bytes the decoder's code point is
            // encoded instead, so the raw bytes never reach the output.
            if (step.valid) {
                out.append(value.substr(i, step.length));
            } else {
                append_utf8(out, c);
            }
        } else {
            // Eight hex digits cover any 32-bit value. to_chars adds no terminator, hence the
            // append up to r.ptr.
            char buf[8];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
            out.append("\\u{");
            out.append(buf, r.ptr);
            out.push_back('}');
        }
        i += step.length;
    }
    out.push_back('"');
}

void append_object_notation_float(std::string& out, double value) {
    append_float(out, value);
}

void append_object_notation_float(std::string& out, float value) {
    append_float(out, value);
}

ObjectNotationWriter::ObjectNotationWriter(ObjectNotationSettings settings, std::string buffer)
    : settings_(settings), out_(std::move(buffer)) {
    // Only the storage of the passed buffer is of interest; its old text must not end up in the
    // output.
    out_.clear();
    stack_.reserve(16);
}

void ObjectNotationWriter::indent(std::size_t level) {
    out_.append(2 * level, ' ');
}

// Borrows one nesting unit for the entry, at most one per Open. On failure holds_unit stays false,
// so closing does not give back a unit that was never taken.
void ObjectNotationWriter::take_unit(Open& open) {
    if (open.holds_unit) {
        return;
    }
    if (budget_ == 0) {
        failed_ = true;
        return;
    }
    --budget_;
    open.holds_unit = true;
}

// Starts the next entry of the innermost record, list or map: separator, line break and
// indentation. The previous entry's unit is returned first, so siblings share one unit and the
// budget limits depth, not length; a list of 1000 numbers holds one at a time.
void ObjectNotationWriter::next_entry() {
    Open& open = stack_.back();
    if (open.holds_unit) {
        open.holds_unit = false;
        ++budget_;
    }
    take_unit(open);
    if (open.has_entry) {
        out_.push_back(',');
        if (open.laid_out) {
            out_.push_back('\n');
        } else if (settings_.layout) {
            out_.push_back(' ');
        }
    } else {
        open.has_entry = true;
        // A list or map breaks its line only once it has an entry.
        if (open.laid_out && open.frame != Frame::Record) {
            out_.push_back('\n');
        }
    }
    if (open.laid_out) {
        indent(static_cast<std::size_t>(level_));
    }
}

void ObjectNotationWriter::open_container(Frame frame, char bracket) {
    out_.push_back(bracket);
    ++level_;
    // Containers deeper than depth_limit stay on one line. With a limit of 1, a list inside the
    // outer record is written as [1, 2] while the record's fields get their own lines.
    const bool laid_out = settings_.layout && level_ <= settings_.depth_limit;
    stack_.push_back({frame, laid_out, false, false});
    // A record breaks its line even if no field follows, unlike an empty list or map, which closes
    // as [] or {}.
    if (laid_out && frame == Frame::Record) {
        out_.push_back('\n');
    }
}

void ObjectNotationWriter::close_container(char bracket) {
    // Copied, not referenced, because pop_back destroys the element.
    const Open open = stack_.back();
    stack_.pop_back();
    if (open.holds_unit) {
        ++budget_;
    }
    if (open.laid_out) {
        // The last entry gets a trailing comma in the laid-out form only.
        if (open.has_entry) {
            out_.append(",\n");
        }
        // level_ still counts the container being closed, so its bracket lines up one step further
        // out: at level 3 it is indented by 4 spaces. At level 1 there is nothing to indent.
        if (level_ >= 2 && (open.has_entry || open.frame == Frame::Record)) {
            indent(static_cast<std::size_t>(level_ - 1));
        }
    }
    --level_;
    out_.push_back(bracket);
}

void ObjectNotationWriter::write(bool value) {
    out_.append(value ? "true" : "false");
}

void ObjectNotationWriter::write_signed(std::int64_t value) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so to_chars cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void ObjectNotationWriter::write_unsigned(std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void ObjectNotationWriter::write(float value) {
    append_float(out_, value);
}

void ObjectNotationWriter::write(double value) {
    append_float(out_, value);
}

void ObjectNotationWriter::write(std::string_view value) {
    append_object_notation_string(out_, value);
}

void ObjectNotationWriter::write_unit() {
    out_.append("()");
}

void ObjectNotationWriter::write(const JsonText& value) {
    write_json(json_value_of(value).value);
}

void ObjectNotationWriter::write_json(const nlohmann::json& value) {
    if (failed_) {
        return; // the text is dropped anyway; do not descend further
    }
    walk_json_value(*this, value);
}

void ObjectNotationWriter::begin_record(std::string_view type_name) {
    if (settings_.layout && settings_.type_names) {
        out_.append(type_name);
    }
    open_container(Frame::Record, '(');
}

// The name is written raw, without quotes or escapes, so the caller must pass one that is valid in
// the notation.
void ObjectNotationWriter::field(std::string_view name) {
    next_entry();
    out_.append(name);
    out_.push_back(':');
    if (settings_.layout) {
        out_.push_back(' ');
    }
}

void ObjectNotationWriter::end_record() {
    close_container(')');
}

// A wrapper has a single value and holds its unit from begin to end. It leaves level_ alone, so
// containers inside are indented as if it were absent.
void ObjectNotationWriter::begin_newtype(std::string_view type_name) {
    if (settings_.layout && settings_.type_names) {
        out_.append(type_name);
    }
    out_.push_back('(');
    stack_.push_back({Frame::Wrapper, false, true, false});
    take_unit(stack_.back());
}

void ObjectNotationWriter::end_newtype() {
    // All wrappers and tuples close alike: return the unit if held, pop, write the parenthesis.
    end_some();
}

void ObjectNotationWriter::begin_list() {
    open_container(Frame::List, '[');
}

void ObjectNotationWriter::element() {
    next_entry();
}

void ObjectNotationWriter::end_list() {
    close_container(']');
}

void ObjectNotationWriter::begin_map() {
    open_container(Frame::Map, '{');
}

void ObjectNotationWriter::key(std::string_view key) {
    next_entry(); // takes the key's unit
    append_object_notation_string(out_, key);
    end_key();
}

// Like key, but the text goes out unquoted and unescaped, so it must already be a valid
// identifier.
void ObjectNotationWriter::identifier_key(std::string_view key) {
    next_entry(); // takes the key's unit
    out_.append(key);
    end_key();
}

void ObjectNotationWriter::end_key() {
    out_.push_back(':');
    if (settings_.layout) {
        out_.push_back(' ');
    }
    // The key is done; the value takes a unit of its own.
    Open& open = stack_.back();
    // Giving the key's unit back first means an entry never holds two, and a value can still be
    // written when the key took the last one.
    if (open.holds_unit) {
        open.holds_unit = false;
        ++budget_;
    }
    take_unit(open);
}

void ObjectNotationWriter::end_map() {
    close_container('}');
}

// Tuples stay on one line whatever the layout and do not raise level_. No unit is taken until the
// first member, so an empty tuple costs none.
void ObjectNotationWriter::begin_tuple() {
    out_.push_back('(');
    stack_.push_back({Frame::Tuple, false, false, false});
}

void ObjectNotationWriter::member() {
    Open& open = stack_.back();
    if (open.holds_unit) {
        open.holds_unit = false;
        ++budget_;
    }
    take_unit(open);
    if (open.has_entry) {
        out_.append(settings_.layout ? ", " : ",");
    }
    open.has_entry = true;
}

void ObjectNotationWriter::end_tuple() {
    end_some();
}

void ObjectNotationWriter::write_none() {
    out_.append("None");
}

void ObjectNotationWriter::begin_some() {
    out_.append("Some(");
    stack_.push_back({Frame::Wrapper, false, true, false});
    take_unit(stack_.back());
}

void ObjectNotationWriter::end_some() {
    if (stack_.back().holds_unit) {
        ++budget_;
    }
    stack_.pop_back();
    out_.push_back(')');
}

void ObjectNotationWriter::write_variant(std::string_view name) {
    out_.append(name);
}

// The variant name is always written, whereas a newtype's name depends on the settings, because
// here it is part of the value.
void ObjectNotationWriter::begin_variant(std::string_view name) {
    out_.append(name);
    out_.push_back('(');
    stack_.push_back({Frame::Wrapper, false, true, false});
    take_unit(stack_.back());
}

void ObjectNotationWriter::end_variant() {
    end_some();
}

// The only place where a nesting failure surfaces; the partial text is then withheld. On success
// the text is moved out, so call this once, after everything is closed.
std::expected<std::string, ObjectNotationWriteError> ObjectNotationWriter::finish() {
    if (failed_) {
        return std::unexpected(ObjectNotationWriteError::NestingLimit);
    }
    return std::move(out_);
}

} // namespace base
