// Reading any object-notation value into a JSON value (read_any), without
// a description of what to expect.
#include "base/object_notation_reader.h"

#include "base/object_notation_support.h"

#include "base/hex_digit.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace base {

using namespace object_notation_detail;

// ---- any value -------------------------------------------------------------

ObjectNotationReader::Status ObjectNotationReader::read_any_number(nlohmann::json* out) {
    // Integer or float? Look past the sign and the digits.
    std::size_t p = pos_;
    // Only p moves during this look ahead; pos_ stays at the sign, so whichever reader is chosen
    // below sees the whole number.
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
        ++p;
    }
    bool is_float = false;
    const std::string_view rest = text_.substr(p);
    if (rest.starts_with("inf") || rest.starts_with("NaN")) {
        is_float = true;
    } else if (!(rest.starts_with("0x") || rest.starts_with("0o") || rest.starts_with("0b"))) {
        // What stops the run of digits decides the type: "1_000.5" stops at the point and is a
        // float, "12" stops at the end and is an integer. ".5" has no digits to pass and is a
        // float at once.
        while (p < text_.size() && ((text_[p] >= '0' && text_[p] <= '9') || text_[p] == '_')) {
            ++p;
        }
        const char c = p < text_.size() ? text_[p] : '\0';
        const std::string_view tail = text_.substr(p);
        is_float = c == '.' || c == 'e' || c == 'E' || tail.starts_with("f32") || tail.starts_with("f64");
    }
    if (is_float) {
        double v = 0;
        if (auto s = read_float(v); !s) {
            return s;
        }
        if (out) {
            *out = v;
        }
        return {};
    }
    std::uint64_t magnitude = 0;
    bool negative = false;
    int suffix = 0;
    if (auto s = read_integer(magnitude, negative, suffix); !s) {
        return s;
    }
    // Negative values are stored signed and all others unsigned, so the full 64-bit range of both
    // fits. For -5 the magnitude is 5, and 0 - 5 wraps to 2^64 - 5, which converts to -5. "-0"
    // takes the unsigned branch and becomes 0.
    if (negative && magnitude != 0) {
        if (!fits(magnitude, true, INT64_MIN, 0)) {
            return fail(Kind::IntegerOutOfBounds);
        }
        if (out) {
            *out = static_cast<std::int64_t>(0 - magnitude);
        }
    } else if (out) {
        *out = magnitude;
    }
    return {};
}

// "(" just ahead: the unit, an unnamed or named record (fields), or a fixed
// group / tuple record (values).
ObjectNotationReader::Status ObjectNotationReader::read_any_parenthesized(nlohmann::json* out, bool named) {
    // Works in two passes over the first entry: a look ahead settles whether the group holds
    // fields or values, then the loop reads every entry in that form. The unit taken here is given
    // back on both successful ways out; an error returns without doing so.
    token_start_ = pos_;
    ++pos_;
    if (auto s = take_unit(); !s) {
        return s;
    }
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    // An empty group is null with or without a name, so "Name()" gives the same as "()".
    if (peek() == ')') {
        ++pos_;
        give_unit();
        if (out) {
            *out = nullptr;
        }
        return {};
    }
    // Fields when an identifier and a colon follow.
    bool fields = false;
    // "(a: 1)" holds fields, while "(a, b)" holds values that happen to be names; only the colon
    // tells them apart. Both pos_ and token_start_ are put back, so the real read starts afresh
    // and reports any error itself.
    if (identifier_follows() || starts_with("r#")) {
        const std::size_t save = pos_;
        const std::size_t save_token = token_start_;
        std::string_view name;
        if (read_identifier(name) && skip_whitespace() && peek() == ':') {
            fields = true;
        }
        pos_ = save;
        token_start_ = save_token;
    }
    if (out) {
        *out = fields ? nlohmann::json::object() : nlohmann::json::array();
    }
    bool first = true;
    bool comma = false;
    while (true) {
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        // The closing parenthesis is looked for before enter_entry, which is why a trailing comma,
        // as in "(1, 2,)", is accepted.
        if (peek() == ')') {
            ++pos_;
            break;
        }
        if (auto s = enter_entry(first, comma); !s) {
            return s;
        }
        nlohmann::json item;
        if (fields) {
            std::string_view name;
            if (auto s = take_unit(); !s) {
                return s;
            }
            if (auto s = read_identifier(name); !s) {
                return s;
            }
            give_unit();
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != ':') {
                return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedColon);
            }
            ++pos_;
            if (auto s = take_unit(); !s) {
                return s;
            }
            if (auto s = read_any(out ? &item : nullptr); !s) {
                return s;
            }
            give_unit();
            // A repeated field name overwrites the earlier value.
            if (out) {
                (*out)[std::string(name)] = std::move(item);
            }
        } else {
            if (auto s = read_any(out ? &item : nullptr); !s) {
                return s;
            }
            if (out) {
                out->push_back(std::move(item));
            }
        }
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        // Only notes whether a comma was there; enter_entry gets the answer on the next turn, once
        // it is known that another entry follows.
        comma = peek() == ',';
        if (comma) {
            ++pos_;
        }
    }
    give_unit();
    // "Name(5)" becomes 5, but an unnamed "(5)" stays the array [5], and "Name(1, 2)" stays an
    // array too. The value is moved out first because it lives inside the array that the
    // assignment replaces.
    if (out && named && out->is_array() && out->size() == 1) {
        nlohmann::json inner = std::move((*out)[0]);
        *out = std::move(inner);
    }
    return {};
}

// Picks the form from the first character and recurses for nested values. With a null out the text
// is consumed in the same way but nothing is built. The order of the tests matters: strings and
// numbers can begin with a letter, so they are tried before identifiers. After an error, out may
// hold the entries read so far.
ObjectNotationReader::Status ObjectNotationReader::read_any(nlohmann::json* out) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (at_end()) {
        return fail(Kind::EndOfInput);
    }
    const char c = peek();
    if (c == '(') {
        return read_any_parenthesized(out, false);
    }
    if (c == '[') {
        ++pos_;
        if (auto s = take_unit(); !s) {
            return s;
        }
        // Set before the loop so that "[]" yields an empty array, not null.
        if (out) {
            *out = nlohmann::json::array();
        }
        bool first = true;
        bool comma = false;
        while (true) {
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() == ']') {
                ++pos_;
                break;
            }
            if (auto s = enter_entry(first, comma); !s) {
                return s;
            }
            nlohmann::json item;
            if (auto s = read_any(out ? &item : nullptr); !s) {
                return s;
            }
            if (out) {
                out->push_back(std::move(item));
            }
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            comma = peek() == ',';
            if (comma) {
                ++pos_;
            }
        }
        give_unit();
        return {};
    }
    if (c == '{') {
        ++pos_;
        if (auto s = take_unit(); !s) {
            return s;
        }
        if (out) {
            *out = nlohmann::json::object();
        }
        bool first = true;
        bool comma = false;
        while (true) {
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() == '}') {
                ++pos_;
                break;
            }
            if (auto s = enter_entry(first, comma); !s) {
                return s;
            }
            nlohmann::json key;
            const std::size_t key_start = pos_;
            if (auto s = read_any(out ? &key : nullptr); !s) {
                return s;
            }
            // Keys go through read_any, so a bare name works as well as a quoted string: "{a: 1}"
            // has the key "a". A key such as 1 is refused, with token_start_ set back to where the
            // key began. With a null out no key is built, so its type is not checked.
            if (out && !key.is_string()) {
                token_start_ = key_start;
                return fail(Kind::ExpectedStringKey);
            }
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != ':') {
                return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedColon);
            }
            ++pos_;
            nlohmann::json item;
            if (auto s = read_any(out ? &item : nullptr); !s) {
                return s;
            }
            if (out) {
                (*out)[key.get_ref<const std::string&>()] = std::move(item); // the later value wins
            }
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            comma = peek() == ',';
            if (comma) {
                ++pos_;
            }
        }
        give_unit();
        return {};
    }
    // An "r" may open a raw string or just begin a name, so it counts as a string only where
    // identifier_follows says no.
    if (c == '"' || (c == 'r' && !identifier_follows())) {
        std::string text;
        if (auto s = read_string_body(text); !s) {
            return s;
        }
        if (out) {
            *out = std::move(text);
        }
        return {};
    }
    // Only the "b" is stepped over; the quote is left for read_string_body. A "b" before a single
    // quote is a number form, handled further down.
    if (c == 'b' && peek(1) == '"') {
        // A byte string: read as a string.
        ++pos_;
        std::string text;
        if (auto s = read_string_body(text); !s) {
            return s;
        }
        if (out) {
            *out = std::move(text);
        }
        return {};
    }
    if (c == '\'') {
        // A character literal, read as a one-character string.
        ++pos_;
        std::string text;
        if (peek() == '\\') {
            // Reuse the string escapes by reading a tiny quoted string.
            std::string quoted = "\"";
            // The search starts two past the backslash so that an escaped quote is not taken for
            // the closing one: in "'\''" it finds the last quote.
            const std::size_t end = text_.find('\'', pos_ + 2);
            if (end == std::string_view::npos) {
                return fail(Kind::EndOfInput);
            }
            quoted.append(text_.substr(pos_, end - pos_));
            quoted.push_back('"');
            // The inner reader views quoted, which must outlive it. Its positions refer to that
            // small string, so only the kind of its error is passed on, and fail adds this
            // reader's own span.
            ObjectNotationReader inner(quoted);
            if (auto s = inner.read_string_body(text); !s) {
                return fail(s.error().kind);
            }
            pos_ = end + 1;
        } else {
            if (at_end()) {
                return fail(Kind::EndOfInput);
            }
            // One character may take several bytes, so pos_ advances by the decoded length: two
            // for "é". Anything but a quote after it, as in "'ab'", is an error.
            const Utf8Step step = decode_utf8(text_, pos_);
            if (!step.valid) {
                return fail(Kind::InvalidUtf8);
            }
            text.assign(text_.substr(pos_, step.length));
            pos_ += step.length;
            if (peek() != '\'') {
                return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedValue);
            }
            ++pos_;
        }
        if (out) {
            *out = std::move(text);
        }
        return {};
    }
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || (c == 'b' && peek(1) == '\'')) {
        return read_any_number(out);
    }
    // The prefix test also matches names such as "info"; when consume_word refuses, those go on to
    // the identifiers below. When it accepts it has moved past the word, so pos_ is restored for
    // read_any_number to read it again.
    if (starts_with("inf") || starts_with("NaN")) {
        const std::size_t save = pos_;
        if (consume_word("inf") || consume_word("NaN")) {
            pos_ = save;
            return read_any_number(out);
        }
    }
    if (identifier_follows() || starts_with("r#")) {
        std::string_view name;
        if (auto s = read_identifier(name); !s) {
            return s;
        }
        // These words are complete in themselves, so they return before the whitespace skip that
        // looks for an opening parenthesis after other names.
        if (name == "true" || name == "false") {
            if (out) {
                *out = name == "true";
            }
            return {};
        }
        if (name == "None") {
            if (out) {
                *out = nullptr;
            }
            return {};
        }
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        // The wrapper leaves no trace: "Some(5)" is 5, and "Some(None)" is null just like "None".
        // One trailing comma is allowed, but a second value, as in "Some(1, 2)", fails for want of
        // the closing parenthesis.
        if (name == "Some") {
            if (peek() != '(') {
                return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedOpeningParenthesis);
            }
            ++pos_;
            if (auto s = take_unit(); !s) {
                return s;
            }
            if (auto s = read_any(out); !s) {
                return s;
            }
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() == ',') {
                ++pos_;
                if (auto s = skip_whitespace(); !s) {
                    return s;
                }
            }
            if (peek() != ')') {
                return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedClosingParenthesis);
            }
            ++pos_;
            give_unit();
            return {};
        }
        // The name itself is dropped: "Point(x: 1)" becomes an object with the one field x.
        if (peek() == '(') {
            return read_any_parenthesized(out, true);
        }
        // A variant without data: its name.
        if (out) {
            *out = std::string(name);
        }
        return {};
    }
    // Reached when the character starts none of the forms above, such as a stray ")".
    return fail(Kind::ExpectedValue);
}

} // namespace base
