// Reading records from JSON text, with the line and column of every error.
//
// Index:
// - scanning: white space, tokens, literals, numbers, strings
// - scalars and any value (read_any)
// - object members: the key and the colon
// - skipping a value without recursion
// - records: the object form and the array form, field by field
// - lists, maps, fixed groups
// - optional values, single-value records, variants
// - parse_json_text
#include "base/json_reader.h"

#include "base/hex_digit.h"
#include "base/json_reader_support.h"
#include "base/json_writer.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace base {

using namespace json_detail;

namespace {

// The heap bytes of the values read_any builds: every block with the bytes
// the allocator adds to it, a string's characters only when they do not fit
// inside the string itself. A value's own 16 bytes are counted where they
// stand: in its array's block or its object member's node.
constexpr std::size_t kBlockOverhead = 16;
// The capacity of an empty string is what it can hold without a heap block (15 characters with
// libstdc++).
constexpr std::size_t kInlineChars = std::string().capacity();

constexpr std::size_t block(std::size_t bytes) {
    return bytes + kBlockOverhead;
}

std::size_t string_bytes(const std::string& text) {
    // A JSON value holds its string through a pointer, so the string object is a block of its own.
    // With a 32-byte string object, a capacity of 20 costs 32 + 16 for the object and 21 + 16 for
    // the characters and their null byte, 85 in all; a capacity of 15 costs 48.
    return block(sizeof(std::string)) + (text.capacity() > kInlineChars ? block(text.capacity() + 1) : 0);
}

// A member of an object: the tree node holding its key and value.
std::size_t member_bytes(const std::string& key) {
    constexpr std::size_t kTreeLinks = 32; // colour and three links
    // Counts by size where string_bytes counts by capacity: the key is copied into the node, and
    // the variable it comes from may have kept a larger buffer from an earlier key.
    return block(kTreeLinks + sizeof(nlohmann::json::object_t::value_type)) +
           (key.size() > kInlineChars ? block(key.size() + 1) : 0);
}

// Where the cursor stands before the next entry of an array (`close` is ']')
// or an object ('}'): `closed` when the bracket is next (it is consumed),
// else the error text of a bad separator, or neither for an entry.
struct EntryStep {
    // At most one of the two is set. Callers test error first, then closed, and otherwise go on to
    // the entry with its comma already consumed.
    bool closed = false;
    std::string_view error;
};

// Skips white space, then takes the closing bracket or, before every entry
// but the first, the comma and the white space after it.
EntryStep enter_entry(std::string_view text, std::size_t& pos, char close, bool first) {
    const bool object = close == '}';
    const auto skip_white_space = [&] {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t' || text[pos] == '\r')) {
            ++pos;
        }
    };
    skip_white_space();
    if (pos >= text.size()) {
        return {false, object ? "EOF while parsing an object" : "EOF while parsing a list"};
    }
    if (text[pos] == close) {
        ++pos;
        return {true, {}};
    }
    // No comma is looked for before the first entry: in [,1] this step succeeds, and the read of
    // the value then fails at the comma with "expected value".
    if (!first) {
        if (text[pos] != ',') {
            return {false, object ? "expected `,` or `}`" : "expected `,` or `]`"};
        }
        ++pos;
        skip_white_space();
        // Only an object reports the end of the text here. For an array the step succeeds, and the
        // code that goes on to the element meets the end.
        if (object && pos >= text.size()) {
            return {false, "EOF while parsing a value"};
        }
        if (pos < text.size() && text[pos] == close) {
            return {false, "trailing comma"};
        }
    }
    return {};
}

} // namespace

// ===== JsonTextReader =======================================================

JsonTextReader::JsonTextReader(std::string_view text) : text_(text) {}

JsonTextReader::Status JsonTextReader::fail_at(std::size_t count, std::string message) const {
    if (count > text_.size()) {
        count = text_.size();
    }
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return std::unexpected(JsonError{std::move(message), line, count - line_start});
}

void JsonTextReader::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

JsonTextReader::Token JsonTextReader::peek_token() {
    // Only white space is consumed; the token is judged by its first byte. The text nul is
    // therefore Null here, and expect_literal finds the fault.
    skip_whitespace();
    if (pos_ >= text_.size()) {
        return Token::End;
    }
    switch (text_[pos_]) {
    case 'n':
        return Token::Null;
    case 't':
        return Token::True;
    case 'f':
        return Token::False;
    case '"':
        return Token::String;
    case '[':
        return Token::Array;
    case '{':
        return Token::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return Token::Number;
    default:
        return Token::Invalid;
    }
}

JsonTextReader::Status JsonTextReader::expect_literal(std::string_view word) {
    // pos_ must be at the first letter, where peek_token leaves it. What follows the word is not
    // examined: in nullx the x is left for whatever reads next.
    for (char expected : word) {
        if (pos_ >= text_.size()) {
            return fail_next("EOF while parsing a value");
        }
        if (text_[pos_] != expected) {
            // The bad byte is consumed first, so that fail_here names its column: 4 for nulx.
            ++pos_;
            return fail_here("expected ident");
        }
        ++pos_;
    }
    return {};
}

JsonTextReader::Status JsonTextReader::read_number(Number& number) {
    number = Number{};
    // pos_ is on a minus sign or a digit here. The text is scanned once against the JSON grammar,
    // gathering the integer magnitude on the way; start is kept for converting what is not a
    // 64-bit integer.
    const std::size_t start = pos_;
    if (text_[pos_] == '-') {
        number.negative = true;
        ++pos_;
    }
    auto digit = [&](std::size_t at) { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; };
    if (pos_ >= text_.size()) {
        return fail_next("EOF while parsing a value");
    }
    if (!digit(pos_)) {
        return fail_next("invalid number");
    }
    number.fits_u64 = true;
    if (text_[pos_] == '0') {
        ++pos_;
        // JSON allows no leading zeros: 01 fails at its second digit, while 0, 0.5 and 0e1 go on.
        if (digit(pos_)) {
            return fail_next("invalid number");
        }
    } else {
        while (digit(pos_)) {
            const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Once a step overflows, fits_u64 stays false and magnitude means nothing, but the
            // digits are still consumed to find the end of the number. 18446744073709551615 still
            // fits; one more overflows when its last digit is added.
            if (__builtin_mul_overflow(number.magnitude, 10, &number.magnitude) ||
                __builtin_add_overflow(number.magnitude, d, &number.magnitude)) {
                number.fits_u64 = false;
            }
            ++pos_;
        }
    }
    number.is_integer = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        // The spelling decides, not the value: 1.0 and 1e2 are floats, and the integer reads
        // refuse them.
        number.is_integer = false;
        ++pos_;
        if (pos_ >= text_.size()) {
            return fail_next("EOF while parsing a value");
        }
        if (!digit(pos_)) {
            return fail_next("invalid number");
        }
        while (digit(pos_)) {
            ++pos_;
        }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        number.is_integer = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return fail_next("EOF while parsing a value");
        }
        if (!digit(pos_)) {
            return fail_next("invalid number");
        }
        while (digit(pos_)) {
            ++pos_;
        }
    }
    // The double is set for integers too, so that read(double&) takes 120 as well as 120.0. For -0
    // it is the negative zero, while the magnitude is a plain 0.
    if (number.is_integer && number.fits_u64) {
        number.value =
            number.negative ? -static_cast<double>(number.magnitude) : static_cast<double>(number.magnitude);
        return {};
    }
    // A float, or an integer too large for 64 bits: read as a double.
    number.is_integer = false;
    // from_chars ignores the locale. The scan above has already refused spellings that it would
    // take but JSON does not, such as -inf or a dot without digits after it.
    const auto r = std::from_chars(text_.data() + start, text_.data() + pos_, number.value);
    if (r.ec == std::errc::result_out_of_range) {
        // Tiny values round to zero; only values beyond the double range fail.
        const std::string_view digits = text_.substr(start, pos_ - start);
        const std::size_t e = digits.find_first_of("eE");
        if (e != std::string_view::npos && digits.substr(e + 1).starts_with("-")) {
            number.value = number.negative ? -0.0 : 0.0;
            return {};
        }
        return fail_here("number out of range");
    }
    if (r.ec != std::errc()) {
        return fail_here("invalid number");
    }
    return {};
}

JsonTextReader::Status JsonTextReader::read_string_raw(std::string& value) {
    // At the opening quote.
    ++pos_;
    value.clear();
    while (true) {
        // Plain ASCII is copied in one run, up to the next byte that needs a decision: a quote, a
        // backslash, a control character or a byte of 0x80 and above.
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++pos_;
        }
        value.append(text_.data() + run, pos_ - run);
        if (pos_ >= text_.size()) {
            return fail_next("EOF while parsing a string");
        }
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c < 0x20) {
            ++pos_;
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c >= 0x80) {
            const Utf8Step step = decode_utf8(text_, pos_);
            if (!step.valid) {
                pos_ += step.length;
                return fail_here("invalid unicode code point");
            }
            value.append(text_.substr(pos_, step.length));
            pos_ += step.length;
            continue;
        }
        // An escape.
        ++pos_;
        if (pos_ >= text_.size()) {
            return fail_next("EOF while parsing a string");
        }
        // The letter after the backslash is consumed before it is judged, so that fail_here
        // reports its column. In the cases below, continue goes back to the outer loop, and u
        // alone breaks out to the hex digits.
        const char e = text_[pos_++];
        switch (e) {
        case '"':
        case '\\':
        case '/':
            value.push_back(e);
            continue;
        case 'b':
            value.push_back('\b');
            continue;
        case 'f':
            value.push_back('\f');
            continue;
        case 'n':
            value.push_back('\n');
            continue;
        case 'r':
            value.push_back('\r');
            continue;
        case 't':
            value.push_back('\t');
            continue;
        case 'u':
            break;
        default:
            return fail_here("invalid escape");
        }
        // Reads exactly four hex digits, the most significant first: 00e9 gives 0, 0, 14 and then
        // 14 * 16 + 9 = 233. After a failure code is only partly filled and is not used.
        auto read_hex4 = [&](std::uint32_t& code) -> Status {
            code = 0;
            for (int i = 0; i < 4; ++i) {
                if (pos_ >= text_.size()) {
                    return fail_next("EOF while parsing a string");
                }
                const int h = hex_value(text_[pos_++]);
                if (h < 0) {
                    return fail_here("invalid escape");
                }
                code = code * 16 + static_cast<std::uint32_t>(h);
            }
            return {};
        };
        std::uint32_t code = 0;
        if (auto s = read_hex4(code); !s) {
            return s;
        }
        // The codes D800 to DFFF are halves of a pair and no characters of their own. A low half
        // (DC00 to DFFF) cannot come first, so it is refused before a pair is tried.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail_here("lone leading surrogate in hex escape");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A backslash as the very last byte counts as the end of the text. After this test
            // text_[pos_ + 1] exists whenever text_[pos_] is a backslash, and the next condition
            // relies on that.
            if (pos_ >= text_.size() || (pos_ + 1 >= text_.size() && text_[pos_] == '\\')) {
                return fail_next("EOF while parsing a string");
            }
            if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                pos_ += text_[pos_] == '\\' ? 2 : 1;
                return fail_here("unexpected end of hex escape");
            }
            pos_ += 2;
            std::uint32_t low = 0;
            if (auto s = read_hex4(low); !s) {
                return s;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail_here("lone leading surrogate in hex escape");
            }
            // Each half carries 10 bits. For D83D followed by DE00, in hexadecimal: D83D - D800 =
            // 3D, which shifted by 10 bits is F400; DE00 - DC00 = 200; with 10000 added the code
            // is 1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(value, static_cast<char32_t>(code));
    }
}

// The value at the cursor is of the wrong kind: read it for its description
// (so the position is after it), arrays and objects excepted.
JsonTextReader::Status JsonTextReader::invalid_type_here(std::string_view expected) {
    // Every path ends in an error, which lets callers return the result directly. Reading a scalar
    // first means that a broken one is reported as broken: an unterminated string gives the EOF
    // message, not a type message. Arrays and objects are not entered, so depth_ is unchanged and
    // pos_ stays at the bracket.
    switch (peek_token()) {
    case Token::End:
        return fail_next("EOF while parsing a value");
    case Token::Invalid:
        return fail_next("expected value");
    case Token::Array:
        return fail_here(invalid_type_message("sequence", expected));
    case Token::Object:
        return fail_here(invalid_type_message("map", expected));
    case Token::Null:
        if (auto s = expect_literal("null"); !s) {
            return s;
        }
        return fail_here(invalid_type_message("null", expected));
    case Token::True:
        if (auto s = expect_literal("true"); !s) {
            return s;
        }
        return fail_here(invalid_type_message("boolean `true`", expected));
    case Token::False:
        if (auto s = expect_literal("false"); !s) {
            return s;
        }
        return fail_here(invalid_type_message("boolean `false`", expected));
    case Token::String: {
        std::string text;
        if (auto s = read_string_raw(text); !s) {
            return s;
        }
        return fail_here(invalid_type_message(describe_string(text), expected));
    }
    case Token::Number: {
        Number n;
        if (auto s = read_number(n); !s) {
            return s;
        }
        return fail_here(invalid_type_message(
            n.is_integer ? describe_integer(n.magnitude, n.negative) : describe_float(n.value), expected));
    }
    }
    return fail_next("expected value");
}

JsonTextReader::Status JsonTextReader::finish() {
    // Belongs after the one top-level value; without this call the text 1 2 would pass as 1.
    skip_whitespace();
    if (pos_ < text_.size()) {
        return fail_next("trailing characters");
    }
    return {};
}

JsonTextReader::Status JsonTextReader::read(bool& value) {
    const Token t = peek_token();
    if (t == Token::True || t == Token::False) {
        // value is set from the first letter before the rest is checked, so a word cut short, such
        // as tru, fails with value already changed.
        value = t == Token::True;
        return expect_literal(value ? "true" : "false");
    }
    return invalid_type_here("a boolean");
}

template <class T> JsonTextReader::Status JsonTextReader::read_int(T& value, std::string_view type) {
    // A well-formed number can still fail in two ways. For i8, 1.5 is an invalid type and 200 an
    // invalid value. An integer beyond 64 bits has become a float in read_number and so counts as
    // an invalid type. value is written only on success, and -0 is taken as 0, by the unsigned
    // types too.
    if (peek_token() != Token::Number) {
        return invalid_type_here(type);
    }
    Number n;
    if (auto s = read_number(n); !s) {
        return s;
    }
    if (!n.is_integer) {
        return fail_here(invalid_type_message(describe_float(n.value), type));
    }
    if (!integer_fits(n.magnitude, n.negative, value)) {
        return fail_here(
            fmt::format("invalid value: {}, expected {}", describe_integer(n.magnitude, n.negative), type));
    }
    return {};
}

// The integer overloads differ only in the type that sets the range and in its name in the
// messages.
JsonTextReader::Status JsonTextReader::read(std::int8_t& value) {
    return read_int(value, type_text<std::int8_t>());
}
JsonTextReader::Status JsonTextReader::read(std::int16_t& value) {
    return read_int(value, type_text<std::int16_t>());
}
JsonTextReader::Status JsonTextReader::read(std::int32_t& value) {
    return read_int(value, type_text<std::int32_t>());
}
JsonTextReader::Status JsonTextReader::read(std::int64_t& value) {
    return read_int(value, type_text<std::int64_t>());
}
JsonTextReader::Status JsonTextReader::read(std::uint8_t& value) {
    return read_int(value, type_text<std::uint8_t>());
}
JsonTextReader::Status JsonTextReader::read(std::uint16_t& value) {
    return read_int(value, type_text<std::uint16_t>());
}
JsonTextReader::Status JsonTextReader::read(std::uint32_t& value) {
    return read_int(value, type_text<std::uint32_t>());
}
JsonTextReader::Status JsonTextReader::read(std::uint64_t& value) {
    return read_int(value, type_text<std::uint64_t>());
}

JsonTextReader::Status JsonTextReader::read(double& value) {
    if (peek_token() != Token::Number) {
        return invalid_type_here("f64");
    }
    Number n;
    if (auto s = read_number(n); !s) {
        return s;
    }
    // Integers are accepted, since read_number sets value for both kinds. A number beyond the
    // double range has already failed there, so the result is finite.
    value = n.value;
    return {};
}

JsonTextReader::Status JsonTextReader::read(float& value) {
    if (peek_token() != Token::Number) {
        return invalid_type_here("f32");
    }
    Number n;
    if (auto s = read_number(n); !s) {
        return s;
    }
    value = static_cast<float>(n.value); // nearest 32-bit float (infinity beyond its range)
    return {};
}

JsonTextReader::Status JsonTextReader::read(std::string& value) {
    if (peek_token() != Token::String) {
        return invalid_type_here("a string");
    }
    return read_string_raw(value);
}

JsonTextReader::Status JsonTextReader::read_unit() {
    if (peek_token() != Token::Null) {
        return invalid_type_here("unit");
    }
    return expect_literal("null");
}

// Consumes the "[" or "{" at the cursor, counting one level.
JsonTextReader::Status JsonTextReader::open(RecordCursor*) {
    // The 127th open container succeeds and the 128th fails with its bracket unread. Each level is
    // given back by a --depth_ where the closing bracket is consumed: in next_field, next_in_list,
    // next_key, next_member or end_variant.
    if (depth_ >= kMaxDepth) {
        return fail_next("recursion limit exceeded");
    }
    ++depth_;
    ++pos_;
    return {};
}

JsonTextReader::Status JsonTextReader::read_any(nlohmann::json* out) {
    // Builds the value at the cursor into *out and calls itself for each element or member value.
    // begin_list and begin_map go through open, so kMaxDepth also bounds how deep these calls
    // nest. After a failure *out may hold part of the value.
    switch (peek_token()) {
    case Token::End:
        return fail_next("EOF while parsing a value");
    case Token::Invalid:
        return fail_next("expected value");
    case Token::Null:
        *out = nullptr;
        return expect_literal("null");
    case Token::True:
        *out = true;
        return expect_literal("true");
    case Token::False:
        *out = false;
        return expect_literal("false");
    case Token::Number: {
        Number n;
        if (auto s = read_number(n); !s) {
            return s;
        }
        // The stored kind depends on sign and size: 5 is held unsigned, -5 signed, -0 as an
        // unsigned 0, and a negative integer below the signed 64-bit range as a double.
        if (!n.is_integer) {
            *out = n.value;
        } else if (!n.negative || n.magnitude == 0) {
            *out = n.magnitude;
        } else if (std::int64_t v = 0; integer_fits(n.magnitude, true, v)) {
            *out = v;
        } else {
            *out = n.value;
        }
        return {};
    }
    case Token::String: {
        std::string text;
        if (auto s = read_string_raw(text); !s) {
            return s;
        }
        // Counted by the capacity the string has now, because moving it into the value hands over
        // that same buffer.
        if (auto s = charge(string_bytes(text)); !s) {
            return s;
        }
        *out = std::move(text);
        return {};
    }
    case Token::Array: {
        SequenceCursor c;
        if (auto s = begin_list(c); !s) {
            return s;
        }
        if (auto s = charge(block(sizeof(nlohmann::json::array_t))); !s) {
            return s;
        }
        *out = nlohmann::json::array();
        auto& elements = out->get_ref<nlohmann::json::array_t&>();
        while (true) {
            if (auto s = next_element(c); !s) {
                return s;
            }
            if (c.done) {
                return {};
            }
            // The element is built in a local value and moved in once complete, so growing the
            // vector cannot move a value that a nested call still writes to.
            nlohmann::json item;
            if (auto s = read_any(&item); !s) {
                return s;
            }
            // The elements grow as std::vector grows them, each new block
            // counted before it is taken (the old one is still held then).
            if (elements.size() == elements.capacity()) {
                // With 16-byte values and a full block of 4, grown is 8: 8 * 16 + 16 = 144 bytes
                // are charged while the old 4 * 16 + 16 = 80 are still counted, and the 80 are
                // given back only after reserve. An empty vector has no block, so nothing is
                // released for it.
                const std::size_t held = elements.capacity() * sizeof(nlohmann::json);
                const std::size_t grown = std::max<std::size_t>(1, 2 * elements.capacity());
                if (auto s = charge(block(grown * sizeof(nlohmann::json))); !s) {
                    return s;
                }
                elements.reserve(grown);
                release(held == 0 ? 0 : block(held));
            }
            elements.push_back(std::move(item));
        }
    }
    case Token::Object: {
        SequenceCursor c;
        if (auto s = begin_map(c); !s) {
            return s;
        }
        if (auto s = charge(block(sizeof(nlohmann::json::object_t))); !s) {
            return s;
        }
        *out = nlohmann::json::object();
        // One buffer serves all keys of this object. A nested object has its own in its own call,
        // so key still names this member after the value is read.
        std::string key;
        while (true) {
            if (auto s = next_key(c, key); !s) {
                return s;
            }
            if (c.done) {
                return {};
            }
            nlohmann::json item;
            if (auto s = read_any(&item); !s) {
                return s;
            }
            if (auto s = charge(member_bytes(key)); !s) {
                return s;
            }
            (*out)[key] = std::move(item); // a repeated key: the later member wins
        }
    }
    }
    return fail_next("expected value");
}

JsonTextReader::Status JsonTextReader::read(JsonValue& value) {
    // The old content is dropped before reading, so a failure leaves null or the part built so
    // far, not the former value.
    value.value = nullptr;
    return read_any(&value.value);
}

JsonTextReader::Status JsonTextReader::charge(std::size_t bytes) {
    // Compares with the room left, because memory_used_ + bytes could wrap. With a limit of 100
    // and 80 in use, 20 passes and 21 fails. If the limit was set below what is in use, min makes
    // the room 0 instead of a huge wrapped number. A refused charge leaves both counters as they
    // were.
    if (bytes > memory_limit_ - std::min(memory_used_, memory_limit_)) {
        return fail_next(fmt::format("memory limit of {} bytes exceeded", memory_limit_));
    }
    memory_used_ += bytes;
    memory_peak_ = std::max(memory_peak_, memory_used_);
    return {};
}

// ---- object members --------------------------------------------------------

// The key of an object member and the white space after it. Anything but a
// string where the key belongs fails with `not_a_key`.
JsonTextReader::Status JsonTextReader::read_key_name(std::string& key, std::string_view not_a_key) {
    skip_whitespace();
    if (pos_ >= text_.size()) {
        return fail_next("EOF while parsing an object");
    }
    if (text_[pos_] != '"') {
        return fail_next(std::string(not_a_key));
    }
    if (auto s = read_string_raw(key); !s) {
        return s;
    }
    // Needed before read_colon, which looks at pos_ directly and skips nothing itself.
    skip_whitespace();
    return {};
}

// The colon between a member's key and its value.
JsonTextReader::Status JsonTextReader::read_colon() {
    if (pos_ >= text_.size()) {
        return fail_next("EOF while parsing an object");
    }
    if (text_[pos_] != ':') {
        return fail_next("expected `:`");
    }
    ++pos_;
    return {};
}

JsonTextReader::Status JsonTextReader::read_key(std::string& key, std::string_view not_a_key) {
    if (auto s = read_key_name(key, not_a_key); !s) {
        return s;
    }
    return read_colon();
}

// Reads any value for well-formedness only, at any depth, without recursion:
// `open` holds the brackets of the containers entered.
JsonTextReader::Status JsonTextReader::skip_value() {
    // One byte per open container takes the place of a call frame; depth_ and kMaxDepth play no
    // part. For [1,{"a":[]}] the string grows to [ and then to [{, the empty array is complete at
    // once, and the last two closing brackets empty the string again.
    std::string open;
    std::string key;
    while (true) {
        // A value is expected here.
        std::string ignored;
        // In this switch, break means that a value is complete and leads to the closing step
        // below; continue means that a container was entered and its first value comes next.
        switch (peek_token()) {
        case Token::End:
            return fail_next("EOF while parsing a value");
        case Token::Invalid:
            return fail_next("expected value");
        case Token::Null:
            if (auto s = expect_literal("null"); !s) {
                return s;
            }
            break;
        case Token::True:
            if (auto s = expect_literal("true"); !s) {
                return s;
            }
            break;
        case Token::False:
            if (auto s = expect_literal("false"); !s) {
                return s;
            }
            break;
        case Token::Number: {
            Number n;
            if (auto s = read_number(n); !s) {
                return s;
            }
            break;
        }
        case Token::String:
            // The string is decoded in full and thrown away, so a bad escape fails in a skipped
            // value too.
            if (auto s = read_string_raw(ignored); !s) {
                return s;
            }
            break;
        case Token::Array:
            ++pos_;
            skip_whitespace();
            // An empty container is a complete value and does not go on the stack. The closing
            // step therefore meets only containers with a value already read, which is why it
            // passes false for first.
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                break;
            }
            if (pos_ >= text_.size()) {
                return fail_next("EOF while parsing a list");
            }
            open.push_back('[');
            continue; // the first element
        case Token::Object:
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                break;
            }
            if (pos_ >= text_.size()) {
                return fail_next("EOF while parsing an object");
            }
            if (auto s = read_key(key, "key must be a string"); !s) {
                return s;
            }
            open.push_back('{');
            continue; // the first member's value
        }
        // A value is complete: close containers or move to the next entry.
        bool next_value = false;
        // Goes round once per closing bracket: after the 1 in [[1]] it pops twice. A comma sets
        // next_value instead, and in an object the key and colon are taken as well, so that the
        // outer loop stands before a value again.
        while (!open.empty() && !next_value) {
            const char close = open.back() == '[' ? ']' : '}';
            const EntryStep step = enter_entry(text_, pos_, close, false);
            if (!step.error.empty()) {
                return fail_next(std::string(step.error));
            }
            if (step.closed) {
                open.pop_back();
                continue;
            }
            if (close == '}') {
                if (auto s = read_key(key, "key must be a string"); !s) {
                    return s;
                }
            }
            next_value = true;
        }
        if (open.empty()) {
            return {};
        }
    }
}

// ---- records ---------------------------------------------------------------

JsonTextReader::Status JsonTextReader::begin_record(const RecordDescription& record, RecordCursor& cursor) {
    // The cursor keeps a pointer to the description, which must therefore outlive it. seen gets
    // one flag per field for the object form; the array form goes by position and sets none.
    cursor.record = &record;
    cursor.done = false;
    cursor.first = true;
    cursor.field = 0;
    cursor.seen.assign(record.fields.size(), false);
    const Token t = peek_token();
    if (t != Token::Object && t != Token::Array) {
        return invalid_type_here(record.expectation());
    }
    cursor.array_form = t == Token::Array;
    return open(&cursor);
}

// The array form ended after `read` elements: settle the rest.
JsonTextReader::Status JsonTextReader::settle_array_record(RecordCursor& cursor, std::size_t read) {
    const RecordDescription& record = *cursor.record;
    // Stricter than the object form: here each field left over must have presence Default, while
    // there only a missing Required one fails. If one element was read and field 1 is Default but
    // field 2 is not, the message says invalid length 2.
    for (std::size_t i = read; i < record.fields.size(); ++i) {
        if (record.fields[i].presence != FieldPresence::Default) {
            return fail_here(fmt::format("invalid length {}, expected {}", i, record.array_expectation()));
        }
    }
    cursor.done = true;
    return {};
}

JsonTextReader::Status JsonTextReader::next_field(RecordCursor& cursor) {
    // Moves to the next field and leaves pos_ before its value, which the caller must read before
    // calling again. Once done is set the record is closed and there is no value to read.
    const RecordDescription& record = *cursor.record;
    if (cursor.array_form) {
        // When the array closes, index equals the number of elements read, which is what
        // settle_array_record needs: 2 after fields 0 and 1, and 0 for an empty array.
        const std::size_t index = cursor.first ? 0 : cursor.field + 1;
        const EntryStep step = enter_entry(text_, pos_, ']', cursor.first);
        if (!step.error.empty()) {
            return fail_next(std::string(step.error));
        }
        if (step.closed) {
            --depth_;
            return settle_array_record(cursor, index);
        }
        // An element too many. Its comma is already consumed, so the error falls on the element
        // itself, or on the end of the text.
        if (index >= record.fields.size()) {
            skip_whitespace();
            if (pos_ >= text_.size()) {
                return fail_next("EOF while parsing a value");
            }
            return fail_next("trailing characters");
        }
        cursor.first = false;
        cursor.field = index;
        return {};
    }
    while (true) {
        const EntryStep step = enter_entry(text_, pos_, '}', cursor.first);
        if (!step.error.empty()) {
            return fail_next(std::string(step.error));
        }
        if (step.closed) {
            --depth_;
            // Members come in any order, so a missing field is certain only at the closing brace.
            // The first one in the record's order is reported.
            for (std::size_t i = 0; i < record.fields.size(); ++i) {
                if (!cursor.seen[i] && record.fields[i].presence == FieldPresence::Required) {
                    return fail_here(fmt::format("missing field `{}`", record.fields[i].name));
                }
            }
            cursor.done = true;
            return {};
        }
        cursor.first = false;
        // The key is checked against the record before the colon is read.
        std::string key;
        if (auto s = read_key_name(key, "key must be a string"); !s) {
            return s;
        }
        const std::size_t index = record.find(key);
        // A repeated name, or an unknown one that the record refuses, is reported even when the
        // colon after it is missing.
        if (index != RecordDescription::kNoField && cursor.seen[index]) {
            return fail_here(fmt::format("duplicate field `{}`", record.fields[index].name));
        }
        if (index == RecordDescription::kNoField && record.unknown_fields == UnknownFieldPolicy::Error) {
            return fail_here(
                fmt::format("unknown field `{}`, expected {}", key, one_of(field_names(record), "fields")));
        }
        if (auto s = read_colon(); !s) {
            return s;
        }
        if (index == RecordDescription::kNoField) {
            if (auto s = skip_value(); !s) {
                return s;
            }
            continue;
        }
        cursor.seen[index] = true;
        cursor.field = index;
        return {};
    }
}

// ---- lists, maps, fixed groups ---------------------------------------------

JsonTextReader::Status JsonTextReader::begin_list(SequenceCursor& cursor) {
    cursor = SequenceCursor{};
    if (peek_token() != Token::Array) {
        return invalid_type_here("a sequence");
    }
    return open(nullptr);
}

// Before the next element of an array: "," or "]" (sets done).
JsonTextReader::Status JsonTextReader::next_in_list(SequenceCursor& cursor) {
    const EntryStep step = enter_entry(text_, pos_, ']', cursor.first);
    if (!step.error.empty()) {
        return fail_next(std::string(step.error));
    }
    if (step.closed) {
        --depth_;
        cursor.done = true;
        return {};
    }
    cursor.first = false;
    return {};
}

JsonTextReader::Status JsonTextReader::next_element(SequenceCursor& cursor) {
    if (auto s = next_in_list(cursor); !s) {
        return s;
    }
    if (!cursor.done) {
        ++cursor.index;
    }
    return {};
}

JsonTextReader::Status JsonTextReader::begin_map(SequenceCursor& cursor) {
    cursor = SequenceCursor{};
    if (peek_token() != Token::Object) {
        return invalid_type_here("a map");
    }
    return open(nullptr);
}

JsonTextReader::Status JsonTextReader::next_key(SequenceCursor& cursor, std::string& key) {
    const EntryStep step = enter_entry(text_, pos_, '}', cursor.first);
    if (!step.error.empty()) {
        return fail_next(std::string(step.error));
    }
    if (step.closed) {
        --depth_;
        // key is not touched when the map ends and still holds the previous name, so a caller must
        // test done first.
        cursor.done = true;
        return {};
    }
    cursor.first = false;
    if (auto s = read_key(key, "key must be a string"); !s) {
        return s;
    }
    ++cursor.index;
    return {};
}

JsonTextReader::Status JsonTextReader::begin_tuple(SequenceCursor& cursor, std::size_t length,
                                                   std::string_view expectation) {
    cursor = SequenceCursor{};
    cursor.length = length;
    cursor.expectation = expectation;
    if (peek_token() != Token::Array) {
        return invalid_type_here(expectation);
    }
    return open(nullptr);
}

JsonTextReader::Status JsonTextReader::next_member(SequenceCursor& cursor) {
    skip_whitespace();
    // The bracket is looked for here, ahead of next_in_list, because a group may close only when
    // it is full: [1] for a length of 2 gives invalid length 1. next_in_list therefore does not
    // see a closing bracket from this method, except after a comma, where it is an error.
    if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        --depth_;
        if (cursor.index < cursor.length) {
            return fail_here(fmt::format("invalid length {}, expected {}", cursor.index, cursor.expectation));
        }
        cursor.done = true;
        return {};
    }
    if (auto s = next_in_list(cursor); !s) {
        return s;
    }
    // Checked after the comma, so a member too many fails at its first byte. A caller that has
    // read the last member must call once more to consume the bracket.
    if (cursor.index >= cursor.length) {
        skip_whitespace();
        return fail_next(pos_ >= text_.size() ? "EOF while parsing a value" : "trailing characters");
    }
    ++cursor.index;
    return {};
}

// ---- optional values, single-value records, variants ------------------------

JsonTextReader::Status JsonTextReader::begin_optional(WrapCursor& cursor) {
    cursor = WrapCursor{};
    // null is consumed here and present is not set. Otherwise nothing but white space is consumed,
    // and the caller reads the value itself.
    if (peek_token() == Token::Null) {
        return expect_literal("null");
    }
    cursor.present = true;
    return {};
}

JsonTextReader::Status JsonTextReader::end_optional(WrapCursor&) {
    // JSON puts nothing around an optional value, so there is nothing to close; the method
    // completes the interface that the readers share.
    return {};
}

JsonTextReader::Status JsonTextReader::begin_newtype(std::string_view, WrapCursor& cursor) {
    cursor = WrapCursor{};
    cursor.present = true;
    return {};
}

JsonTextReader::Status JsonTextReader::end_newtype(WrapCursor&) {
    return {};
}

JsonTextReader::Status JsonTextReader::begin_variant(const VariantDescription& variants, WrapCursor& cursor) {
    cursor = WrapCursor{};
    // Takes the name alone as a string, or an object whose only key is the name. For the object,
    // the brace, the key and the colon are consumed here, which leaves pos_ before the content,
    // and wrapped tells end_variant that a brace is still open.
    const Token t = peek_token();
    std::string name;
    if (t == Token::String) {
        if (auto s = read_string_raw(name); !s) {
            return s;
        }
    } else if (t == Token::Object) {
        if (auto s = open(nullptr); !s) {
            return s;
        }
        if (auto s = read_key(name, "expected value"); !s) {
            return s;
        }
        cursor.wrapped = true;
        cursor.has_content = true;
    } else {
        return fail_next(t == Token::End ? "EOF while parsing a value" : "expected value");
    }
    cursor.index = variants.find(name);
    if (cursor.index == VariantDescription::kNoVariant) {
        return fail_here(
            fmt::format("unknown variant `{}`, expected {}", name, one_of(variants.names, "variants")));
    }
    cursor.present = true;
    return {};
}

JsonTextReader::Status JsonTextReader::end_variant(WrapCursor& cursor) {
    if (!cursor.wrapped) {
        return {};
    }
    skip_whitespace();
    if (pos_ >= text_.size()) {
        return fail_next("EOF while parsing an object");
    }
    // Only one member is allowed: a comma after the content fails here like any other byte.
    if (text_[pos_] != '}') {
        return fail_here("expected value");
    }
    ++pos_;
    --depth_;
    return {};
}

JsonTextReader::Status JsonTextReader::read_unit_variant(const VariantDescription& variants,
                                                         std::size_t& index) {
    WrapCursor c;
    if (auto s = begin_variant(variants, c); !s) {
        return s;
    }
    index = c.index;
    // The string form has no content to read. In the object form read_unit accepts null alone, so
    // {"Name": 1} fails.
    if (c.has_content) {
        if (auto s = read_unit(); !s) {
            return s;
        }
    }
    return end_variant(c);
}

std::expected<JsonValue, JsonError> parse_json_text(std::string_view text, std::size_t memory_limit) {
    JsonTextReader r(text);
    // Set before the read, because bytes are checked as they are charged and not afterwards.
    r.limit_memory(memory_limit);
    JsonValue value;
    if (auto s = r.read(value); !s) {
        return std::unexpected(s.error());
    }
    // Without this step, text after the first value, as in [] [], would be dropped in silence.
    if (auto s = r.finish(); !s) {
        return std::unexpected(s.error());
    }
    return value;
}

JsonValue json_value_of(const JsonText& text) {
    auto value = parse_json_text(text.text);
    // The error is not passed on. Text nested deeper than kMaxDepth gives null too, though it may
    // be well-formed; no memory limit is set here.
    return value ? std::move(*value) : JsonValue{};
}

} // namespace base
