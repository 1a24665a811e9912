// Compact JSON writer: no whitespace, records with their fields in the order
// written (declaration order), JSON-value objects in byte order of their keys,
// floats in their shortest form, non-finite floats as null. This is the one
// writer whose bytes feed content hashes, so both programs must use it.
//
// It offers the same calls as ObjectNotationWriter, so one function template
// per record serves both (record_io.h); the object-notation-only shapes map
// to JSON as: a single-value record is its bare value, a fixed group an
// array, None null, Some(v) v, a variant without data its name as a string,
// a variant with data {"Name": value}, () null.
//
//     base::JsonWriter w;
//     w.begin_record("TempoPoint");
//     w.field("tick");
//     w.write(std::uint32_t{0});
//     w.field("bpm");
//     w.write(120.0);
//     w.end_record();
//     std::string text = w.finish();   // {"tick":0,"bpm":120.0}
#pragma once

#include "base/json_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class JsonWriter {
public:
    // `buffer` is cleared and written into: pass the text of an earlier write
    // to reuse its memory.
    explicit JsonWriter(std::string buffer = {}) : out_(std::move(buffer)) { out_.clear(); }

    void write(bool value);
    void write(std::int8_t value) { write_signed(value); }
    void write(std::int16_t value) { write_signed(value); }
    void write(std::int32_t value) { write_signed(value); }
    void write(std::int64_t value) { write_signed(value); }
    void write(std::uint8_t value) { write_unsigned(value); }
    void write(std::uint16_t value) { write_unsigned(value); }
    void write(std::uint32_t value) { write_unsigned(value); }
    void write(std::uint64_t value) { write_unsigned(value); }
    void write(float value);
    void write(double value);
    void write(std::string_view value);
    void write(const char* value) { write(std::string_view(value)); }
    void write(const std::string& value) { write(std::string_view(value)); }
    void write(const JsonValue& value) { write_json(value.value); }
    void write(const JsonText& value) { out_.append(value.text); }
    void write_json(const nlohmann::json& value);
    void write_unit() { write_null(); }
    void write_null();

    void begin_record(std::string_view type_name);
    void field(std::string_view name);
    void end_record();
    void begin_newtype(std::string_view) {}
    void end_newtype() {}
    void begin_list();
    void element();
    void end_list();
    void begin_map();
    void key(std::string_view key);
    void end_map();
    void begin_tuple() { begin_list(); }
    void member() { element(); }
    void end_tuple() { end_list(); }
    void write_none() { write_null(); }
    void begin_some() {}
    void end_some() {}
    void write_variant(std::string_view name) { write(name); }
    void begin_variant(std::string_view name);
    void end_variant();

    std::string finish() { return std::move(out_); }

private:
    void write_signed(std::int64_t value);
    void write_unsigned(std::uint64_t value);
    void separator();

    std::string out_;
    std::vector<bool> first_; // per open container: no entry written yet
};

// A JsonWriter whose records put their fields in ascending byte order of
// the names, the order of a JSON value's objects: a record written through
// base::write_fields (record_fields.h) comes out with the very bytes that
// to_json_text gives for its JSON-value form, with no value in between.
// Records written by hand keep the order they write.
class SortedJsonWriter : public JsonWriter {
public:
    using JsonWriter::JsonWriter;
    static constexpr bool kSortsFields = true;
};

// What append_json_string does with bytes that are not valid UTF-8.
enum class InvalidUtf8 {
    Keep,    // copied as they are (the caller's text is known to be valid)
    Replace, // each invalid sequence becomes U+FFFD
};

// Appends `value` as a JSON string: escapes for '"', '\\' and control
// characters, everything else as UTF-8.
void append_json_string(std::string& out, std::string_view value, InvalidUtf8 invalid = InvalidUtf8::Keep);
// Shortest form that reads back to the same value in the value's own width:
// "120.0", "0.58", "1e21", "1.5e-7"; callers write non-finite values as null.
void append_json_float(std::string& out, double value);
void append_json_float(std::string& out, float value);

// A JSON value as compact text, objects in byte order of their keys.
std::string to_json_text(const nlohmann::json& value);

} // namespace base
