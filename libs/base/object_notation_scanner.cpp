// Reading object-notation text: the scanner and the scalars.
//
// Index:
// - helpers shared by the reader's files (names in messages, integer ranges)
// - errors and their positions
// - white space and comments, words and identifiers
// - the head (attributes) and the tail (finish)
// - scalars: booleans, integers, floats, strings, characters
//
// Any value (read_any) is in object_notation_any.cpp, records, lists, maps,
// options and variants in object_notation_records.cpp.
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

namespace {

// Texts for errors that need no name or character from the input. Kinds whose message is formatted
// where they arise, such as UnknownField, have no case here and would get the default text.
std::string_view fixed_message(Kind kind) {
    switch (kind) {
    case Kind::EndOfInput:
        return "Unexpected end of input";
    case Kind::NestingLimit:
        return "Nesting limit exceeded";
    case Kind::UnclosedBlockComment:
        return "Unclosed block comment";
    case Kind::TrailingCharacters:
        return "Non-whitespace trailing characters";
    case Kind::ExpectedAttribute:
        return "Expected an `#![enable(...)]` attribute";
    case Kind::ExpectedAttributeEnd:
        return "Expected closing `)]` after the enable attribute";
    case Kind::ExpectedOpeningParenthesis:
        return "Expected opening `(`";
    case Kind::ExpectedClosingParenthesis:
        return "Expected closing `)`";
    case Kind::ExpectedOpeningBracket:
        return "Expected opening `[`";
    case Kind::ExpectedClosingBracket:
        return "Expected closing `]`";
    case Kind::ExpectedOpeningBrace:
        return "Expected opening `{`";
    case Kind::ExpectedClosingBrace:
        return "Expected closing `}`";
    case Kind::ExpectedComma:
        return "Expected comma";
    case Kind::ExpectedColon:
        return "Expected colon";
    case Kind::ExpectedIdentifier:
        return "Expected identifier";
    case Kind::ExpectedInteger:
        return "Expected integer";
    case Kind::IntegerOutOfBounds:
        return "Integer is out of bounds";
    case Kind::LeadingUnderscore:
        return "Unexpected leading underscore in a number";
    case Kind::UnderscoreInFloat:
        return "Unexpected underscore in float";
    case Kind::ExpectedFloat:
        return "Expected float";
    case Kind::ExpectedBoolean:
        return "Expected boolean";
    case Kind::ExpectedString:
        return "Expected string";
    case Kind::UnknownEscape:
        return "Unknown escape character";
    case Kind::InvalidEscape:
        return "Invalid escape sequence";
    case Kind::InvalidUtf8:
        return "Invalid UTF-8 in the text";
    case Kind::ExpectedOption:
        return "Expected option";
    case Kind::ExpectedUnit:
        return "Expected unit";
    case Kind::ExpectedValue:
        return "Expected a value";
    case Kind::ExpectedStringKey:
        return "Expected a string map key";
    default:
        return "Invalid object-notation text";
    }
}

bool is_ascii_identifier_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ascii_identifier_continue(char c) {
    return is_ascii_identifier_start(c) || (c >= '0' && c <= '9');
}

// Length of the identifier starting at `at` in `text`, or 0.
std::size_t scan_identifier(std::string_view text, std::size_t at) {
    std::size_t i = at;
    bool first = true;
    while (i < text.size()) {
        const char c = text[i];
        // ASCII is decided without decoding. "_" may start an identifier, a digit may not.
        if (static_cast<unsigned char>(c) < 0x80) {
            if (first ? !is_ascii_identifier_start(c) : !is_ascii_identifier_continue(c)) {
                break;
            }
            ++i;
        } else {
            const Utf8Step step = decode_utf8(text, i);
            // Malformed UTF-8 ends the identifier like any other foreign character, so the length
            // covers just the valid part before it.
            if (!step.valid || (first ? !is_xid_start(step.code_point) : !is_xid_continue(step.code_point))) {
                break;
            }
            i += step.length;
        }
        first = false;
    }
    return i - at;
}

// Scans from the start of the text each time, which is acceptable because fail and fail_since call
// it just once per end of the span, when an error is built.
TextPosition position_at(std::string_view text, std::size_t offset) {
    TextPosition p;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    std::size_t chars = 0;
    for (std::size_t i = line_start; i < offset && i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so columns count
        // characters and not bytes. For "éa" and offset 3 the count is 2 and the column 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++chars;
        }
    }
    p.column = chars + 1;
    return p;
}

// Integer suffixes, each with the range of its type.
struct Suffix {
    std::string_view text;
    // The lower bound is signed and the upper one unsigned, so one row type can hold both
    // INT64_MIN and UINT64_MAX.
    std::int64_t min;
    std::uint64_t max;
};
// read_integer walks exactly eight rows and returns a row's index plus one, so adding, removing or
// moving a row needs a matching change there.
constexpr Suffix kSuffixes[] = {
    {"i8", INT8_MIN, INT8_MAX},    {"i16", INT16_MIN, INT16_MAX}, {"i32", INT32_MIN, INT32_MAX},
    {"i64", INT64_MIN, INT64_MAX}, {"u8", 0, UINT8_MAX},          {"u16", 0, UINT16_MAX},
    {"u32", 0, UINT32_MAX},        {"u64", 0, UINT64_MAX},
};

} // namespace

namespace object_notation_detail {

// A name in a message: between backquotes, in its raw form when it is not a
// plain identifier.
std::string quote_name(std::string_view name) {
    // The scan must cover the whole name. For "my-field" it stops after 2 of 8 bytes, which gives
    // `r#my-field`; an empty name gives `r#`.
    if (!name.empty() && scan_identifier(name, 0) == name.size()) {
        return fmt::format("`{}`", name);
    }
    return fmt::format("`r#{}`", name);
}

// "expected `a` instead", "expected either `a` or `b` instead", ...
std::string expected_one_of(const std::vector<std::string_view>& names, std::string_view none) {
    // `none` is the plural noun for the empty case, as in "there are no fields".
    if (names.empty()) {
        return fmt::format("there are no {}", none);
    }
    if (names.size() == 1) {
        return fmt::format("expected {} instead", quote_name(names[0]));
    }
    if (names.size() == 2) {
        return fmt::format("expected either {} or {} instead", quote_name(names[0]), quote_name(names[1]));
    }
    std::string out = "expected one of " + quote_name(names[0]);
    // Stops before the last name, which gets its own ", or". Three names give "expected one of
    // `a`, `b`, or `c` instead".
    for (std::size_t i = 1; i + 1 < names.size(); ++i) {
        out += ", " + quote_name(names[i]);
    }
    out += ", or " + quote_name(names.back()) + " instead";
    return out;
}

// Tests a sign and magnitude against a type's range without forming the signed value, which might
// not be representable.
bool fits(std::uint64_t magnitude, bool negative, std::int64_t min, std::uint64_t max) {
    // Negative zero goes through the positive test, so "-0" is accepted for unsigned types as
    // well.
    if (!negative || magnitude == 0) {
        return magnitude <= max;
    }
    if (min >= 0) {
        return false;
    }
    // -min as an unsigned magnitude, without overflow for INT64_MIN.
    const std::uint64_t limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
    // For a minimum of -128 the limit is 127 + 1 = 128, so -128 fits and -129 does not.
    return magnitude <= limit;
}

} // namespace object_notation_detail

// An empty span prints one position, as in "3:5: Expected comma"; any other prints both ends, as
// in "3:5-3:9: ...".
std::string ObjectNotationError::text() const {
    if (span.start == span.end) {
        return fmt::format("{}:{}: {}", span.start.line, span.start.column, message);
    }
    return fmt::format("{}:{}-{}:{}: {}", span.start.line, span.start.column, span.end.line, span.end.column,
                       message);
}

// `extensions` is the starting set of flags. read_attributes adds to it, so it has to run before
// the values whose reading the flags change.
ObjectNotationReader::ObjectNotationReader(std::string_view text, unsigned extensions)
    : text_(text), extensions_(extensions) {}

ObjectNotationReader::Status ObjectNotationReader::fail(Kind kind, std::string message) const {
    // The span runs from the last token to the current position. A reader may have moved pos_ back
    // before token_start_, and then the span is made empty at pos_ instead of reversed.
    const std::size_t start = token_start_ <= pos_ ? token_start_ : pos_;
    return std::unexpected(
        ObjectNotationError{kind, std::move(message), {position_at(text_, start), position_at(text_, pos_)}});
}

// For scalar readers, which know where their literal began and want the span to cover all of it.
// An empty message stands for the fixed text of the kind.
ObjectNotationReader::Status ObjectNotationReader::fail_since(std::size_t start, Kind kind,
                                                              std::string message) const {
    if (message.empty()) {
        message = std::string(fixed_message(kind));
    }
    // If nothing was consumed since `start`, the span would be empty, so it begins at the last
    // token instead, often the white space just skipped.
    const std::size_t from = pos_ > start ? start : std::min(token_start_, pos_);
    return std::unexpected(
        ObjectNotationError{kind, std::move(message), {position_at(text_, from), position_at(text_, pos_)}});
}

ObjectNotationReader::Status ObjectNotationReader::fail(Kind kind) const {
    return fail(kind, std::string(fixed_message(kind)));
}

// Nesting is limited by a budget: whatever opens takes a unit and gives it back when it closes.
// next_field returns errors without giving units back, so the budget is meaningful only while
// reading succeeds.
ObjectNotationReader::Status ObjectNotationReader::take_unit() {
    if (budget_ == 0) {
        return fail(Kind::NestingLimit);
    }
    --budget_;
    return {};
}

// Besides white space this skips line comments and nested block comments. It can fail, so callers
// have to check the status before they look at the next character.
ObjectNotationReader::Status ObjectNotationReader::skip_whitespace() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            ++pos_;
            continue;
        }
        // U+0085, next line, encoded as C2 85.
        if (c == 0xC2 && peek(1) == '\x85') {
            pos_ += 2;
            continue;
        }
        if (c == 0xE2 && peek(1) == '\x80') {
            const unsigned char c2 = static_cast<unsigned char>(peek(2));
            // E2 80 followed by one of these bytes is U+200E, U+200F, U+2028 or U+2029. Other
            // characters with the same first two bytes, such as the em dash, are not white space.
            if (c2 == 0x8E || c2 == 0x8F || c2 == 0xA8 || c2 == 0xA9) {
                pos_ += 3;
                continue;
            }
            break;
        }
        if (c != '/') {
            break;
        }
        const char next = peek(1);
        if (next == '/') {
            // The line break is skipped with the comment; a comment on the last line may end with
            // the text instead.
            const std::size_t end = text_.find('\n', pos_);
            pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        } else if (next == '*') {
            token_start_ = pos_;
            pos_ += 2;
            int depth = 1;
            while (depth > 0) {
                if (pos_ >= text_.size()) {
                    return fail(Kind::UnclosedBlockComment);
                }
                if (text_[pos_] == '/' && peek(1) == '*') {
                    ++depth;
                    pos_ += 2;
                } else if (text_[pos_] == '*' && peek(1) == '/') {
                    --depth;
                    pos_ += 2;
                } else {
                    ++pos_;
                }
            }
        } else {
            // A slash that opens no comment is an error at once and not left to the caller. The
            // message names the character after it: "/x" gives "Unexpected char 'x'".
            token_start_ = pos_;
            ++pos_;
            if (at_end()) {
                return fail(Kind::EndOfInput);
            }
            const Utf8Step step = decode_utf8(text_, pos_);
            std::string shown;
            append_utf8(shown, step.code_point);
            return fail(Kind::UnexpectedChar, fmt::format("Unexpected char '{}'", shown));
        }
    }
    // Skipped white space becomes the last token, so an error found right after it covers the gap.
    // When nothing was skipped, the previous token stays in place.
    if (pos_ != start) {
        token_start_ = start;
    }
    return {};
}

// Matches whole words only: "Some" is not taken from "Something". On false neither pos_ nor
// token_start_ has changed.
bool ObjectNotationReader::consume_word(std::string_view word) {
    if (!starts_with(word)) {
        return false;
    }
    const std::size_t after = pos_ + word.size();
    if (after < text_.size()) {
        const char c = text_[after];
        // A non-ASCII character can carry the word on in two ways: it could start an identifier,
        // or it is allowed only inside one, like a combining mark. Both rule out a match.
        if (static_cast<unsigned char>(c) < 0x80
                ? is_ascii_identifier_continue(c)
                : scan_identifier(text_, after) > 0 ||
                      is_xid_continue(decode_utf8(text_, after).code_point)) {
            return false;
        }
    }
    token_start_ = pos_;
    pos_ = after;
    return true;
}

std::size_t ObjectNotationReader::identifier_length(std::size_t at) const {
    return scan_identifier(text_, at);
}

// Looks ahead without moving. An r or b that opens a string or byte literal is itself a valid
// identifier character, so these forms have to be excluded before the general test.
bool ObjectNotationReader::identifier_follows() const {
    if (peek() == 'r') {
        // r"..." and r#"..."# are raw strings, r#name a raw identifier.
        std::size_t i = pos_ + 1;
        while (i < text_.size() && text_[i] == '#') {
            ++i;
        }
        if (i < text_.size() && text_[i] == '"') {
            return false;
        }
    }
    if (peek() == 'b' && (peek(1) == '\'' || peek(1) == '"')) {
        return false;
    }
    return identifier_length(pos_) > 0;
}

ObjectNotationReader::Status ObjectNotationReader::read_identifier(std::string_view& name) {
    std::size_t start = pos_;
    // The "r#" is dropped from the name, so r#type yields "type" and compares equal to the plain
    // spelling in field and variant lookups.
    if (starts_with("r#") && identifier_length(pos_ + 2) > 0) {
        start = pos_ + 2;
    } else if (!identifier_follows()) {
        // pos_ has not moved when this fails, so a caller may try something else at the same
        // place.
        return fail(Kind::ExpectedIdentifier);
    }
    const std::size_t length = identifier_length(start);
    if (length == 0) {
        return fail(Kind::ExpectedIdentifier);
    }
    // A slice of the text, not a copy.
    name = text_.substr(start, length);
    token_start_ = pos_;
    pos_ = start + length;
    return {};
}

// ---- head and tail ---------------------------------------------------------

ObjectNotationReader::Status ObjectNotationReader::read_attributes() {
    // Reads any number of attributes, including none. Flags are ORed into extensions_, so the text
    // can switch extensions on but cannot remove those passed to the constructor.
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    while (peek() == '#') {
        token_start_ = pos_;
        ++pos_;
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        if (peek() != '!') {
            return fail(Kind::ExpectedAttribute);
        }
        token_start_ = pos_;
        ++pos_;
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        if (peek() != '[') {
            return fail(Kind::ExpectedAttribute);
        }
        token_start_ = pos_;
        ++pos_;
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
        if (consume_word("enable")) {
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != '(') {
                return fail(Kind::ExpectedAttribute);
            }
            ++pos_;
            bool first = true;
            bool comma = false;
            while (true) {
                if (auto s = skip_whitespace(); !s) {
                    return s;
                }
                // The parenthesis ends the list only after at least one name. In "enable()" it
                // goes on to read_identifier, which fails with ExpectedIdentifier.
                if (peek() == ')' && !first) {
                    break;
                }
                if (!first && !comma) {
                    return fail(Kind::ExpectedComma);
                }
                std::string_view name;
                if (auto s = read_identifier(name); !s) {
                    if (!first && comma) {
                        break; // a comma after the last name, then something else
                    }
                    return s;
                }
                if (name == "unwrap_newtypes") {
                    // Takes effect at once, and stays set even if a later name in the list is
                    // unknown and reading fails.
                    extensions_ |= kUnwrapNewtypes;
                } else if (name == "implicit_some") {
                    extensions_ |= kImplicitSome;
                } else if (name == "unwrap_variant_newtypes") {
                    extensions_ |= kUnwrapVariantNewtypes;
                } else if (name == "explicit_struct_names") {
                    extensions_ |= kExplicitStructNames;
                } else {
                    return fail(Kind::UnknownExtension,
                                fmt::format("Unknown extension {}", quote_name(name)));
                }
                first = false;
                if (auto s = skip_whitespace(); !s) {
                    return s;
                }
                comma = peek() == ',';
                if (comma) {
                    token_start_ = pos_;
                    ++pos_;
                } else if (peek() != ')' && !identifier_follows()) {
                    return fail(Kind::ExpectedAttributeEnd);
                }
            }
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != ')') {
                return fail(Kind::ExpectedAttributeEnd);
            }
            ++pos_;
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != ']') {
                return fail(Kind::ExpectedAttributeEnd);
            }
            // The type and schema attributes are checked for form, and their string is read and
            // dropped.
            ++pos_;
        } else if (consume_word("type") || consume_word("schema")) {
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != '=') {
                return fail(Kind::ExpectedAttribute);
            }
            ++pos_;
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            std::string ignored;
            if (auto s = read_string_body(ignored); !s) {
                return s;
            }
            if (auto s = skip_whitespace(); !s) {
                return s;
            }
            if (peek() != ']') {
                return fail(Kind::ExpectedAttribute);
            }
            ++pos_;
        } else {
            return fail(Kind::ExpectedAttribute);
        }
        // Brings the reader to a further "#" or to the start of the value.
        if (auto s = skip_whitespace(); !s) {
            return s;
        }
    }
    return {};
}

// Call after the value has been read. White space and comments may still follow; anything else is
// an error, so "1 2" does not pass as 1.
ObjectNotationReader::Status ObjectNotationReader::finish() {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (!at_end()) {
        return fail(Kind::TrailingCharacters);
    }
    return {};
}

// ---- scalars ---------------------------------------------------------------

ObjectNotationReader::Status ObjectNotationReader::read(bool& value) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    // Whole words are matched, so "truely" is not read as true. `value` is written only on
    // success.
    if (consume_word("true")) {
        value = true;
        return {};
    }
    if (consume_word("false")) {
        value = false;
        return {};
    }
    if (at_end()) {
        return fail(Kind::EndOfInput);
    }
    return fail(Kind::ExpectedBoolean);
}

// Reads an integer literal: sign, base prefix, digits with "_", type suffix
// (its index + 1 in kSuffixes, or 0), or a byte literal b'x'.
ObjectNotationReader::Status ObjectNotationReader::read_integer(std::uint64_t& magnitude, bool& negative,
                                                                int& suffix) {
    // The caller has already skipped white space, so this is the first character of the literal;
    // error spans start here even when pos_ is far into it.
    const std::size_t token = pos_;
    magnitude = 0;
    negative = false;
    suffix = 0;
    if (at_end()) {
        return fail_since(token, Kind::EndOfInput);
    }
    if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        ++pos_;
    }
    // A byte literal yields the byte's number, so b'a' gives 97. It returns before the suffix step
    // and leaves `suffix` at 0.
    if (peek() == 'b' && peek(1) == '\'') {
        pos_ += 2;
        char32_t c = 0;
        if (peek() == '\\') {
            ++pos_;
            const char e = peek();
            ++pos_;
            switch (e) {
            case '\\':
            case '\'':
            case '"':
                c = static_cast<unsigned char>(e);
                break;
            case '0':
                c = 0;
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'x': {
                const int h = hex_value(peek());
                const int l = hex_value(peek(1));
                // Exactly two digits are needed: \x41 gives 4 * 16 + 1 = 65. The whole range up to
                // \xFF is allowed here, unlike in strings.
                if (h < 0 || l < 0) {
                    return fail_since(token, Kind::InvalidEscape);
                }
                pos_ += 2;
                c = static_cast<char32_t>(h * 16 + l);
                break;
            }
            default:
                return fail_since(token, Kind::UnknownEscape);
            }
        } else if (!at_end() && static_cast<unsigned char>(peek()) < 0x80 && peek() != '\'') {
            // One ASCII character other than the quote itself. A character beyond ASCII takes
            // several bytes and cannot stand for one.
            c = static_cast<unsigned char>(peek());
            ++pos_;
        } else {
            return fail_since(token, Kind::ExpectedInteger);
        }
        if (peek() != '\'') {
            return fail_since(token, Kind::ExpectedInteger);
        }
        ++pos_;
        magnitude = c;
        token_start_ = token;
        return {};
    }
    unsigned base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
        base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
        pos_ += 2;
    }
    // An underscore may not come first, neither in "_1" nor after a prefix as in "0x_1". Once a
    // digit is read, the loop skips underscores wherever they are.
    if (peek() == '_') {
        return fail_since(token, Kind::LeadingUnderscore);
    }
    bool any = false;
    bool overflow = false;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '_') {
            ++pos_;
            continue;
        }
        // Digits are classified as hexadecimal for each base, so that a digit too large for the
        // base can be told from the end of the literal. Integer suffixes start with i or u, which
        // are no hex digits and so end the loop.
        const int d = hex_value(c);
        if (d < 0) {
            break;
        }
        if (static_cast<unsigned>(d) >= base) {
            // With no digit read yet in base 10, a letter such as the one in "abc" means there is
            // no integer at all, not a bad digit. "12a" and "0b12" do get InvalidDigit.
            if (!any && base == 10) {
                break;
            }
            ++pos_;
            return fail_since(token, Kind::InvalidDigit,
                              fmt::format("Invalid digit '{}' for base {} integers", c, base));
        }
        // Overflow is just noted and the loop goes on, so the error span covers the whole literal.
        // The wrapped magnitude is not used, because the flag leads to an error below.
        if (__builtin_mul_overflow(magnitude, base, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<std::uint64_t>(d), &magnitude)) {
            overflow = true;
        }
        any = true;
        ++pos_;
    }
    // Also the case for a lone sign or a prefix without digits, such as "0x".
    if (!any) {
        return fail_since(token, at_end() ? Kind::EndOfInput : Kind::ExpectedInteger);
    }
    for (int i = 0; i < 8; ++i) {
        if (consume_word(kSuffixes[i].text)) {
            suffix = i + 1;
            break;
        }
    }
    // consume_word moved the token to the suffix. It is set back so that the range error in
    // read_int also covers the literal from its first character.
    token_start_ = token;
    if (overflow) {
        return fail_since(token, Kind::IntegerOutOfBounds);
    }
    // The suffix has its own range, separate from the destination's. "300u8" fails here even for a
    // 32-bit destination, while "200u8" passes here and read_int then rejects it for int8_t.
    if (suffix != 0 && !fits(magnitude, negative, kSuffixes[suffix - 1].min, kSuffixes[suffix - 1].max)) {
        return fail_since(token, Kind::IntegerOutOfBounds);
    }
    return {};
}

template <class T> ObjectNotationReader::Status ObjectNotationReader::read_int(T& value) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    std::uint64_t magnitude = 0;
    bool negative = false;
    int suffix = 0;
    if (auto s = read_integer(magnitude, negative, suffix); !s) {
        return s;
    }
    // The destination's range decides, whatever the suffix: "5u8" may be read into an int64_t.
    // `value` is not written on failure.
    if (!fits(magnitude, negative, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) {
        return fail(Kind::IntegerOutOfBounds);
    }
    if (negative) {
        // For int8_t and "-128", 0 - 128 wraps to 2^64 - 128, whose low eight bits are 0x80, that
        // is -128.
        value = static_cast<T>(0 - magnitude); // in range: two's complement wrap is exact
    } else {
        value = static_cast<T>(magnitude);
    }
    return {};
}

// The template's body is in this source file, so these overloads are what instantiates it; a
// further integer type needs an overload of its own.
ObjectNotationReader::Status ObjectNotationReader::read(std::int8_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::int16_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::int32_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::int64_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::uint8_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::uint16_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::uint32_t& value) {
    return read_int(value);
}
ObjectNotationReader::Status ObjectNotationReader::read(std::uint64_t& value) {
    return read_int(value);
}

template <class F> ObjectNotationReader::Status ObjectNotationReader::read_float(F& value) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    const std::size_t start = pos_;
    if (at_end()) {
        return fail_since(start, Kind::EndOfInput);
    }
    bool negative = false;
    bool sign = false;
    if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        sign = true;
        ++pos_;
    }
    if (consume_word("inf")) {
        value = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        token_start_ = start;
        return {};
    }
    if (consume_word("NaN")) {
        // copysign puts the written sign on the NaN, so "-NaN" keeps its sign bit.
        value = std::copysign(std::numeric_limits<F>::quiet_NaN(), negative ? F(-1) : F(1));
        token_start_ = start;
        return {};
    }
    if (peek() == '_') {
        // "_1" is reported as a leading underscore, but "+_1" as an underscore in a float, because
        // the sign already began the number.
        return fail_since(start, sign ? Kind::UnderscoreInFloat : Kind::LeadingUnderscore);
    }
    // Collect the number without its underscores, keeping a byte for the
    // terminator that strtod needs.
    char buf[128];
    std::size_t n = 0;
    bool digits = false;
    bool overlong = false;
    auto put = [&](char c) {
        // At most 127 of the 128 bytes are filled, which leaves room for the terminator; further
        // characters just set the flag.
        if (n + 1 < sizeof buf) {
            buf[n++] = c;
        } else {
            overlong = true;
        }
    };
    // A written plus is not copied, because std::from_chars accepts a leading minus but no leading
    // plus.
    if (negative) {
        put('-');
    }
    auto take_digits = [&] {
        while (pos_ < text_.size() && ((text_[pos_] >= '0' && text_[pos_] <= '9') || text_[pos_] == '_')) {
            if (text_[pos_] != '_') {
                put(text_[pos_]);
                // Set by digits on either side of the point, so "1." and ".5" are both numbers and
                // "." alone is not.
                digits = true;
            }
            ++pos_;
        }
    };
    take_digits();
    if (peek() == '.') {
        ++pos_;
        // Underscores may not follow the point directly, so "1._5" fails while "1.5_0" is read as
        // 1.50.
        if (peek() == '_') {
            return fail_since(start, Kind::UnderscoreInFloat);
        }
        put('.');
        take_digits();
    }
    if (!digits) {
        // Moves back over a sign or point already consumed, so the error does not point inside
        // something that is no number.
        pos_ = start;
        return fail_since(start, Kind::ExpectedFloat);
    }
    // The "e" counts as an exponent only when a digit follows, with or without a sign. In "1e" the
    // number ends after the 1 and the "e" stays unread.
    if ((peek() == 'e' || peek() == 'E') &&
        ((peek(1) >= '0' && peek(1) <= '9') ||
         ((peek(1) == '+' || peek(1) == '-') && peek(2) >= '0' && peek(2) <= '9'))) {
        put('e');
        ++pos_;
        if (peek() == '+' || peek() == '-') {
            put(peek());
            ++pos_;
        }
        take_digits();
    }
    // The suffix is accepted and dropped. It does not change the precision, which follows from the
    // type of `value`.
    if (!consume_word("f32")) {
        consume_word("f64");
    }
    token_start_ = start;
    if (overlong) {
        // Too many digits for the buffer: let strtod see all of them.
        std::string all;
        for (std::size_t i = start; i < pos_; ++i) {
            if (text_[i] != '_' && text_[i] != '+' && !(text_[i] == 'f' && i + 3 >= pos_)) {
                all.push_back(text_[i]);
            }
        }
        if constexpr (std::is_same_v<F, float>) {
            value = std::strtof(all.c_str(), nullptr);
        } else {
            value = std::strtod(all.c_str(), nullptr);
        }
        return {};
    }
    auto r = std::from_chars(buf, buf + n, value);
    // std::from_chars leaves `value` unchanged in this case, so a second conversion has to supply
    // it. For a double, "1e999" becomes infinity and "1e-999" zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the type's range: infinity or (for tiny values) zero, as
        // strtod rounds them.
        buf[n] = '\0';
        // strtof rounds straight to float; going through double first could round twice.
        if constexpr (std::is_same_v<F, float>) {
            value = std::strtof(buf, nullptr);
        } else {
            value = std::strtod(buf, nullptr);
        }
    } else if (r.ec != std::errc()) {
        return fail_since(start, Kind::ExpectedFloat);
    }
    return {};
}

ObjectNotationReader::Status ObjectNotationReader::read(float& value) {
    return read_float(value);
}

ObjectNotationReader::Status ObjectNotationReader::read(double& value) {
    return read_float(value);
}

// Reads a quoted or raw string whose first character is at pos_; white space must be skipped
// before. `value` is cleared first and filled as reading goes on, so after an error it may be
// empty or hold part of the string.
ObjectNotationReader::Status ObjectNotationReader::read_string_body(std::string& value) {
    const std::size_t start = pos_;
    value.clear();
    if (at_end()) {
        return fail_since(start, Kind::EndOfInput);
    }
    if (peek() == 'r') {
        std::size_t hashes = 0;
        std::size_t i = pos_ + 1;
        while (i < text_.size() && text_[i] == '#') {
            ++hashes;
            ++i;
        }
        // An r that is not followed by hashes and a quote starts an identifier, not a string.
        if (i >= text_.size() || text_[i] != '"') {
            return fail_since(start, Kind::ExpectedString);
        }
        const std::size_t content = i + 1;
        // The end is a quote followed by as many hashes as at the start, so r#"a"b"# contains a"b.
        // Backslashes have no special meaning in this form.
        std::string closing = "\"";
        closing.append(hashes, '#');
        const std::size_t end = text_.find(closing, content);
        if (end == std::string_view::npos) {
            // Moves to the end so that the error covers everything from the opening to the end of
            // the text.
            pos_ = text_.size();
            return fail_since(start, Kind::EndOfInput);
        }
        const std::string_view body = text_.substr(content, end - content);
        if (!is_valid_utf8(body)) {
            pos_ = end;
            return fail_since(start, Kind::InvalidUtf8);
        }
        value.assign(body);
        pos_ = end + closing.size();
        token_start_ = start;
        return {};
    }
    if (peek() != '"') {
        return fail_since(start, Kind::ExpectedString);
    }
    ++pos_;
    while (true) {
        // Copy the plain run up to the next quote, backslash or non-ASCII byte.
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            // Line breaks and other control characters do not end the run, so a string may span
            // several lines and keeps them as written.
            if (c == '"' || c == '\\' || c >= 0x80) {
                break;
            }
            ++pos_;
        }
        value.append(text_.data() + run, pos_ - run);
        if (at_end()) {
            return fail_since(start, Kind::EndOfInput);
        }
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            token_start_ = start;
            return {};
        }
        if (c >= 0x80) {
            // Each non-ASCII character is checked before it is copied, so malformed bytes do not
            // reach `value`.
            const Utf8Step step = decode_utf8(text_, pos_);
            if (!step.valid) {
                return fail_since(start, Kind::InvalidUtf8);
            }
            value.append(text_.substr(pos_, step.length));
            pos_ += step.length;
            continue;
        }
        // An escape.
        ++pos_;
        if (at_end()) {
            return fail_since(start, Kind::EndOfInput);
        }
        const char e = text_[pos_++];
        switch (e) {
        case '"':
        case '\'':
        case '\\':
            value.push_back(e);
            break;
        case '0':
            value.push_back('\0');
            break;
        case 'n':
            value.push_back('\n');
            break;
        case 'r':
            value.push_back('\r');
            break;
        case 't':
            value.push_back('\t');
            break;
        case 'x': {
            const int h = hex_value(peek());
            const int l = hex_value(peek(1));
            // The first digit may be at most 7, which limits the escape to \x7F. A single byte
            // from 0x80 up would not be valid UTF-8 in the result.
            if (h < 0 || l < 0 || h > 7) {
                return fail_since(start, Kind::InvalidEscape);
            }
            pos_ += 2;
            value.push_back(static_cast<char>(h * 16 + l));
            break;
        }
        case 'u': {
            if (peek() != '{') {
                return fail_since(start, Kind::InvalidEscape);
            }
            ++pos_;
            std::uint32_t code = 0;
            int count = 0;
            // Six digits are the maximum; a seventh is read just to notice that there are too
            // many. Seven hex digits still fit into 32 bits, so `code` cannot overflow.
            while (count < 7 && hex_value(peek()) >= 0) {
                code = code * 16 + static_cast<std::uint32_t>(hex_value(peek()));
                ++pos_;
                ++count;
            }
            if (count == 0 || count > 6 || peek() != '}' || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF)) {
                return fail_since(start, Kind::InvalidEscape);
            }
            ++pos_;
            append_utf8(value, static_cast<char32_t>(code));
            break;
        }
        default:
            return fail_since(start, Kind::UnknownEscape);
        }
    }
}

ObjectNotationReader::Status ObjectNotationReader::read(std::string& value) {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    return read_string_body(value);
}

ObjectNotationReader::Status ObjectNotationReader::read(JsonValue& value) {
    // Clears earlier content before read_any is given the place to write to.
    value.value = nullptr;
    return read_any(&value.value);
}

// Runs the same reader as for any value but with no destination. next_field uses it for unknown
// fields, so an error inside such a value still makes the record fail.
ObjectNotationReader::Status ObjectNotationReader::skip_value() {
    return read_any(nullptr);
}

// Accepts "()" with optional white space or comments between the parentheses. It contains no
// values, so no nesting unit is taken.
ObjectNotationReader::Status ObjectNotationReader::read_unit() {
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != '(') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedUnit);
    }
    token_start_ = pos_;
    ++pos_;
    if (auto s = skip_whitespace(); !s) {
        return s;
    }
    if (peek() != ')') {
        return fail(at_end() ? Kind::EndOfInput : Kind::ExpectedUnit);
    }
    ++pos_;
    return {};
}

} // namespace base
