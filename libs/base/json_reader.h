// Readers of JSON into records: JsonTextReader reads JSON text in one
// forward pass (document order, duplicate fields, exact messages and byte
// positions); JsonValueReader reads an already parsed JSON value (replies of
// plug-ins) with the same messages and no position.
//
// Both offer the same pull interface as ObjectNotationReader, so one function
// template per record serves all three (record_io.h). A record is an object
// (fields by name, any order) or an array (fields by position); a missing
// required field gives "missing field `x`", a repeated one "duplicate field
// `x`", a short array "invalid length N, expected struct X with M elements".
//
//     auto point = base::from_json_text<TempoPoint>(R"({"tick": 0, "bpm": 120})");
//     if (!point) puts(point.error().text().c_str());  // "... at line 1 column 9"
//
// Reading any JSON text as a plain value (duplicate keys refused, depth
// limited, no recursion on the C++ stack, memory bounded when asked):
// base::parse_json_text.
#pragma once

#include "base/json_value.h"
#include "base/record_description.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct JsonError {
    std::string message;
    std::size_t line = 0; // 0: the error has no position (read from a value)
    std::size_t column = 0;

    // "message at line L column C", or the message alone without a position.
    std::string text() const;
};

// "null", "boolean `true`", "integer `5`", "floating point `480.0`",
// "string \"x\"", "sequence", "map": the found value in invalid-type messages.
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: {found}, expected {expected}"
std::string invalid_type_message(std::string_view found, std::string_view expected);

class JsonTextReader {
public:
    using Error = JsonError;
    using Status = std::expected<void, JsonError>;

    // At most this many arrays and objects open at once while reading
    // records, lists and values; skipped values are not limited.
    static constexpr int kMaxDepth = 127;

    // `text` must outlive the reader.
    explicit JsonTextReader(std::string_view text);

    // Leading whitespace is skipped by each read; finish() checks that only
    // whitespace remains ("trailing characters").
    Status finish();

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
    // Any JSON value; a key repeated within one object: the later member wins.
    Status read(JsonValue& value);
    Status read_unit(); // null
    Status skip_value();

    // Records: an object or an array (see the header comment).
    Status begin_record(const RecordDescription& record, RecordCursor& cursor);
    Status next_field(RecordCursor& cursor);

    // Lists: an array ("a sequence").
    Status begin_list(SequenceCursor& cursor);
    Status next_element(SequenceCursor& cursor);
    // Maps: an object ("a map"); next_key reads the key and ":".
    Status begin_map(SequenceCursor& cursor);
    Status next_key(SequenceCursor& cursor, std::string& key);
    // Fixed groups: an array of exactly `length` elements; a shorter one
    // gives "invalid length N, expected {expectation}".
    Status begin_tuple(SequenceCursor& cursor, std::size_t length, std::string_view expectation);
    Status next_member(SequenceCursor& cursor);

    // Optional value: null is absent, anything else is the value itself.
    Status begin_optional(WrapCursor& cursor);
    Status end_optional(WrapCursor& cursor);
    // Single-value record: the bare value.
    Status begin_newtype(std::string_view type_name, WrapCursor& cursor);
    Status end_newtype(WrapCursor& cursor);
    // Enumeration variant: a string (no content) or an object with one
    // member named after the variant (content: its value).
    Status begin_variant(const VariantDescription& variants, WrapCursor& cursor);
    Status end_variant(WrapCursor& cursor);
    // Enumeration without data: "Name", or {"Name": null}.
    Status read_unit_variant(const VariantDescription& variants, std::size_t& index);

    std::size_t offset() const { return pos_; }

    // Bounds the memory that what is read takes: read(JsonValue&) counts the
    // heap bytes of the value it builds as it builds them, and a caller that
    // builds a tree of its own counts its bytes with `charge`. The read that
    // would pass the limit fails there with "memory limit of N bytes
    // exceeded". No limit unless one is set. memory_peak: the most held at
    // once, the least limit under which the same reads succeed.
    void limit_memory(std::size_t bytes) { memory_limit_ = bytes; }
    Status charge(std::size_t bytes);
    std::size_t memory_peak() const { return memory_peak_; }

private:
    enum class Token { Null, True, False, Number, String, Array, Object, End, Invalid };
    struct Number {
        bool is_integer = false;
        bool negative = false;
        bool fits_u64 = false; // an integer whose magnitude fits 64 bits
        std::uint64_t magnitude = 0;
        double value = 0;
    };

    Status fail_at(std::size_t count, std::string message) const;
    Status fail_next(std::string message) const { return fail_at(pos_ + 1, std::move(message)); }
    Status fail_here(std::string message) const { return fail_at(pos_, std::move(message)); }
    void skip_whitespace();
    Token peek_token();
    Status open(RecordCursor* record);
    Status expect_literal(std::string_view word);
    Status read_number(Number& number);
    Status read_string_raw(std::string& value);
    // An object member's key and the colon after it; read_key_name stops
    // before the colon and read_colon takes it.
    Status read_key(std::string& key, std::string_view not_a_key);
    Status read_key_name(std::string& key, std::string_view not_a_key);
    Status read_colon();
    Status invalid_type_here(std::string_view expected);
    template <class T> Status read_int(T& value, std::string_view type);
    Status next_in_list(SequenceCursor& cursor);
    Status read_any(nlohmann::json* out);
    Status settle_array_record(RecordCursor& cursor, std::size_t read);

    // Gives back the bytes of a block the value being built let go.
    void release(std::size_t bytes) { memory_used_ -= bytes; }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::size_t memory_limit_ = std::numeric_limits<std::size_t>::max();
    std::size_t memory_used_ = 0;
    std::size_t memory_peak_ = 0;
};

class JsonValueReader {
public:
    using Error = JsonError;
    using Status = std::expected<void, JsonError>;

    // `value` must outlive the reader.
    explicit JsonValueReader(const nlohmann::json& value);

    Status finish() { return {}; }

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
    Status read(JsonValue& value);
    Status read_unit();
    Status skip_value();

    Status begin_record(const RecordDescription& record, RecordCursor& cursor);
    Status next_field(RecordCursor& cursor);
    Status begin_list(SequenceCursor& cursor);
    Status next_element(SequenceCursor& cursor);
    Status begin_map(SequenceCursor& cursor);
    Status next_key(SequenceCursor& cursor, std::string& key);
    Status begin_tuple(SequenceCursor& cursor, std::size_t length, std::string_view expectation);
    Status next_member(SequenceCursor& cursor);
    Status begin_optional(WrapCursor& cursor);
    Status end_optional(WrapCursor& cursor);
    Status begin_newtype(std::string_view type_name, WrapCursor& cursor);
    Status end_newtype(WrapCursor& cursor);
    // A string, or an object with exactly one member ("map with a single
    // key"); anything else: "string or map".
    Status begin_variant(const VariantDescription& variants, WrapCursor& cursor);
    Status end_variant(WrapCursor& cursor);
    Status read_unit_variant(const VariantDescription& variants, std::size_t& index);

private:
    // One open array or object of a record, list, map or fixed group.
    struct Frame {
        const nlohmann::json* container;
        std::size_t index = 0;                 // arrays: the next element
        nlohmann::json::const_iterator member; // objects: the next member
    };

    Status fail(std::string message) const;
    Status invalid_type(std::string_view expected) const;
    template <class T> Status read_int(T& value, std::string_view type);

    const nlohmann::json* next_; // the value the next read takes
    std::vector<Frame> stack_;
};

// Parses one whole JSON text into a value, with the messages and positions of
// JsonTextReader: at most kMaxDepth containers open at once; a key repeated
// within one object: the later member wins; a value whose heap bytes would
// pass `memory_limit` is refused as it is read (limit_memory).
std::expected<JsonValue, JsonError>
parse_json_text(std::string_view text, std::size_t memory_limit = std::numeric_limits<std::size_t>::max());

// The value of text a JsonWriter wrote ahead; null when it is not JSON.
JsonValue json_value_of(const JsonText& text);

} // namespace base
