// Reader of object-notation text: a pull reader that the record code drives
// ("now a u32", "now an optional value", "now the record TempoPoint"), so that
// every error comes out with its exact message and the span where it arose.
// Nothing is parsed into a tree first.
//
// Grammar in short: records `Name(field: value, ...)` (name optional), single-value
// records `Name(value)`, lists `[a, b]`, maps `{"key": value}` or `{key: value}`, fixed groups
// `(a, b)`, `None` / `Some(value)`, bare variant names, strings "..." and r#"..."#,
// numbers in many forms, true/false, `()`; `//` and nested `/* */` comments and
// whitespace between any two tokens; `#![enable(...)]` attributes at the head.
//
// Most record code never calls this class directly: it writes one function
// template per record (record_io.h) that serves this reader and both JSON
// readers alike, and reads a whole document with base::from_object_notation.
// Direct use, for a record with fields `tick` (u32) and `bpm` (f64):
//
//     base::ObjectNotationReader r(text);
//     TempoPoint p{};                       // holds the defaults of absent fields
//     base::RecordCursor c;
//     if (auto s = r.read_attributes(); !s) return s;
//     if (auto s = r.begin_record(kTempoPointRecord, c); !s) return s;
//     while (true) {
//         if (auto s = r.next_field(c); !s) return s;
//         if (c.done) break;
//         auto s = c.field == 0 ? r.read(p.tick) : r.read(p.bpm);
//         if (!s) return s;
//     }
//     if (auto s = r.finish(); !s) return s;  // "Non-whitespace trailing characters"
//
// On error, error.text() is "line:column-line:column: message".
#pragma once

#include "base/json_value.h"
#include "base/record_description.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace base {

enum class ObjectNotationErrorKind {
    EndOfInput,                 // "Unexpected end of input"
    NestingLimit,               // "Nesting limit exceeded"
    UnexpectedChar,             // "Unexpected char 'x'" (a "/" that starts no comment)
    UnclosedBlockComment,       // "Unclosed block comment"
    TrailingCharacters,         // "Non-whitespace trailing characters"
    ExpectedAttribute,          // "Expected an `#![enable(...)]` attribute"
    ExpectedAttributeEnd,       // "Expected closing `)]` after the enable attribute"
    UnknownExtension,           // "Unknown extension `x`"
    ExpectedStructName,         // "Expected struct `X` but found `Y`"
    ExpectedExplicitStructName, // "Expected the explicit struct name `X`, but none was found"
    ExpectedStructOpening,      // "Expected opening `(` for struct `X`"
    ExpectedOpeningParenthesis, // "Expected opening `(`" (fixed group, unit)
    ExpectedClosingParenthesis, // "Expected closing `)`"
    ExpectedOpeningBracket,     // "Expected opening `[`"
    ExpectedClosingBracket,     // "Expected closing `]`"
    ExpectedOpeningBrace,       // "Expected opening `{`"
    ExpectedClosingBrace,       // "Expected closing `}`"
    ExpectedComma,              // "Expected comma"
    ExpectedColon,              // "Expected colon"
    ExpectedIdentifier,         // "Expected identifier"
    DuplicateField,             // "Unexpected duplicate field named `x` in `X`"
    MissingField,               // "Unexpected missing field named `x` in `X`"
    UnknownField,               // "Unexpected field named `x` in `X`, expected ..."
    UnknownVariant,             // "Unexpected variant named `x` in enum `E`, expected ..."
    InvalidLength,              // "Expected an array of length 4 but found only 3 elements"
    ExpectedInteger,            // "Expected integer"
    IntegerOutOfBounds,         // "Integer is out of bounds"
    InvalidDigit,               // "Invalid digit 'g' for base 16 integers"
    LeadingUnderscore,          // "Unexpected leading underscore in a number"
    UnderscoreInFloat,          // "Unexpected underscore in float"
    ExpectedFloat,              // "Expected float"
    ExpectedBoolean,            // "Expected boolean"
    ExpectedString,             // "Expected string"
    UnknownEscape,              // "Unknown escape character"
    InvalidEscape,              // "Invalid escape sequence" (bad \u{...} or \x..)
    InvalidUtf8,                // "Invalid UTF-8 in the text"
    ExpectedOption,             // "Expected option"
    ExpectedUnit,               // "Expected unit"
    ExpectedValue,              // "Expected a value" (any-value reading)
    ExpectedStringKey,          // "Expected a string map key" (any value read as JSON)
};

struct TextPosition {
    std::size_t line = 1;   // 1 + line feeds before the point
    std::size_t column = 1; // 1 + characters since the last line feed
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextSpan {
    TextPosition start; // the cursor before the last token or whitespace consumed
    TextPosition end;   // the cursor when the error arose
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

struct ObjectNotationError {
    ObjectNotationErrorKind kind;
    std::string message; // the complete message, names filled in
    TextSpan span;

    // "3:5-3:9: Expected comma", or "3:5: ..." when the span is one position.
    std::string text() const;
};

// Switches that a text can turn on with #![enable(...)]; or-able bits.
enum ObjectNotationExtension : unsigned {
    kUnwrapNewtypes = 1u << 0,        // "unwrap_newtypes"
    kImplicitSome = 1u << 1,          // "implicit_some"
    kUnwrapVariantNewtypes = 1u << 2, // "unwrap_variant_newtypes"
    kExplicitStructNames = 1u << 3,   // "explicit_struct_names"
};

class ObjectNotationReader {
public:
    using Error = ObjectNotationError;
    using Status = std::expected<void, ObjectNotationError>;

    static constexpr int kNestingBudget = 128;

    // `text` must outlive the reader.
    explicit ObjectNotationReader(std::string_view text, unsigned extensions = 0);

    // Head of a document: whitespace, comments and #![...] attributes.
    Status read_attributes();
    // End of a document: nothing but whitespace and comments may remain.
    Status finish();

    // Scalars. Integers accept every integer form and are range-checked for
    // the target type; floats also accept integer literals, inf and NaN.
    Status read(bool& value);
    Status read(std::int8_t& value);
    Status read(std::int16_t& value);
    Status read(std::int32_t& value);
    Status read(std::int64_t& value);
    Status read(std::uint8_t& value);
    Status read(std::uint16_t& value);
    Status read(std::uint32_t& value);
    Status read(std::uint64_t& value);
    Status read(float& value);
    Status read(double& value);
    Status read(std::string& value);
    // Any value as a JSON value: () is null, integers stay integers, floats
    // stay floats, lists become arrays, maps with text keys become objects
    // (a repeated key: the later value wins), records become objects of
    // their fields, None is null and Some(v) is v.
    Status read(JsonValue& value);
    Status read_unit(); // "()"
    // Reads any well-formed value and drops it (unknown fields).
    Status skip_value();

    // Records. begin_record reads the optional type name and "("; each
    // next_field then either sets cursor.field (read that field's value next)
    // or completes the record (missing fields, ")") and sets cursor.done.
    // Unknown fields are skipped or refused by the description's policy.
    Status begin_record(const RecordDescription& record, RecordCursor& cursor);
    Status next_field(RecordCursor& cursor);

    // Lists "[...]": after begin_list, call next_element before each element;
    // it sets cursor.done at "]".
    Status begin_list(SequenceCursor& cursor);
    Status next_element(SequenceCursor& cursor);
    // Maps "{...}" with string keys: next_key reads the key and ":" (then
    // read the value), or sets cursor.done at "}".
    Status begin_map(SequenceCursor& cursor);
    Status next_key(SequenceCursor& cursor, std::string& key);
    // The same for maps whose keys are bare identifiers (enumeration variants
    // as keys: `{new: ..., open: ...}`); `key` views the text.
    Status next_identifier_key(SequenceCursor& cursor, std::string_view& key);
    // Fixed groups "(a, b, c)" of exactly `length` members; `expectation`
    // names the form in the length error ("an array of length 4") and must
    // outlive the read. next_member sets cursor.done after the last member.
    Status begin_tuple(SequenceCursor& cursor, std::size_t length, std::string_view expectation);
    Status next_member(SequenceCursor& cursor);

    // Optional value: "None", or "Some(" value ")". begin_optional sets
    // cursor.present; when present read the value, then call end_optional.
    Status begin_optional(WrapCursor& cursor);
    Status end_optional(WrapCursor& cursor);
    // Single-value record: "Name(" value ")", the name optional.
    Status begin_newtype(std::string_view type_name, WrapCursor& cursor);
    Status end_newtype(WrapCursor& cursor);
    // Enumeration variant: a bare name (cursor.has_content false) or
    // "Name(" value ")" (has_content true: read the value). cursor.index is
    // the variant's index in the description. Call end_variant after.
    Status begin_variant(const VariantDescription& variants, WrapCursor& cursor);
    Status end_variant(WrapCursor& cursor);
    // Enumeration without data: the bare name.
    Status read_unit_variant(const VariantDescription& variants, std::size_t& index);

    std::size_t offset() const { return pos_; }

    // An error spanning the last token read, for record code that checks more
    // than the reader does itself (a map read as a record, for example).
    Status error_here(ObjectNotationErrorKind kind, std::string message) const {
        return fail(kind, std::move(message));
    }

private:
    Status fail(ObjectNotationErrorKind kind, std::string message) const;
    Status fail(ObjectNotationErrorKind kind) const;
    // Fails with the span starting at `start` when something was consumed
    // since, else at the last token.
    Status fail_since(std::size_t start, ObjectNotationErrorKind kind, std::string message = {}) const;
    Status skip_whitespace();
    Status skip_separator(bool first, bool& comma);
    Status enter_entry(bool& first, bool comma);
    Status enter_key(SequenceCursor& cursor);
    Status key_colon();
    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    bool consume_word(std::string_view word);
    Status take_unit();
    void give_unit() { ++budget_; }
    std::size_t identifier_length(std::size_t at) const;
    bool identifier_follows() const;
    Status read_identifier(std::string_view& name);
    Status close_wrapper(WrapCursor& cursor);
    Status read_integer(std::uint64_t& magnitude, bool& negative, int& suffix);
    template <class T> Status read_int(T& value);
    template <class F> Status read_float(F& value);
    Status read_string_body(std::string& value);
    Status read_any(nlohmann::json* out);
    Status read_any_number(nlohmann::json* out);
    Status read_any_parenthesized(nlohmann::json* out, bool named);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t token_start_ = 0;
    // Where a record may start with its bare fields (just inside "Some(" with
    // unwrap_variant_newtypes on).
    std::size_t bare_record_at_ = static_cast<std::size_t>(-1);
    unsigned extensions_;
    int budget_ = kNestingBudget;
};

} // namespace base
