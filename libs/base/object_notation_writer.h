// Writer of object-notation text: one pass over the value, appending to one
// buffer. The caller announces the shape as it goes (record, field, list,
// element, ...); the writer adds the punctuation, line breaks, indentation
// and type names that the settings ask for.
//
// Settings: layout on (line breaks, two-space indentation, "name: value")
// down to the depth limit, deeper containers on one line; type names before
// records and single-value records only when layout and type names are on.
// Layout off gives the one-line form `(a:1,b:[2,3],c:None)`.
//
// Record code normally writes one function template per record that serves
// this writer and the JSON writer alike (record_io.h). Direct use:
//
//     base::ObjectNotationWriter w({.layout = true, .depth_limit = 8, .type_names = true});
//     w.begin_record("TempoPoint");
//     w.field("tick");
//     w.write(std::uint32_t{0});
//     w.field("bpm");
//     w.write(120.0);
//     w.end_record();
//     auto text = w.finish();   // "TempoPoint(\n  tick: 0,\n  bpm: 120.0,\n)"
//
// Every value written after field(), element(), key()/value of a map,
// member(), inside Some(...) or a single-value record takes one unit of a
// nesting budget of 128; running out makes finish() return the error.
#pragma once

#include "base/json_value.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct ObjectNotationSettings {
    bool layout = false;
    int depth_limit = 0; // containers at a level above this are written on one line
    bool type_names = false;
};

enum class ObjectNotationWriteError {
    NestingLimit, // "nesting limit exceeded while writing object-notation text"
};
std::string_view message(ObjectNotationWriteError error);

class ObjectNotationWriter {
public:
    static constexpr int kNestingBudget = 128;

    // `buffer` is cleared and written into: pass the text of an earlier write
    // to reuse its memory.
    explicit ObjectNotationWriter(ObjectNotationSettings settings, std::string buffer = {});

    // Scalars.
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
    // A JSON value: null as (), numbers in their own kind, arrays as lists,
    // objects as maps in byte order of the keys.
    void write(const JsonValue& value) { write_json(value.value); }
    void write(const JsonText& value);
    void write_json(const nlohmann::json& value);
    void write_unit(); // "()"

    // Record: type name (when written), "(", fields, ")".
    void begin_record(std::string_view type_name);
    void field(std::string_view name); // then write the field's value
    void end_record();

    // Single-value record: type name (when written), "(", value, ")".
    void begin_newtype(std::string_view type_name);
    void end_newtype();

    // List "[...]": call element() before each element.
    void begin_list();
    void element();
    void end_list();

    // Map "{...}": key() writes a string key and ":", then write the value.
    void begin_map();
    void key(std::string_view key);
    // A bare identifier as the key (an enumeration variant), then ":".
    void identifier_key(std::string_view key);
    void end_map();

    // Fixed group "(a, b)": call member() before each member; always one line.
    void begin_tuple();
    void member();
    void end_tuple();

    // Optional value: write_none(), or begin_some(), the value, end_some().
    void write_none();
    void begin_some();
    void end_some();

    // Enumeration variants: a bare name, or "Name(" value ")".
    void write_variant(std::string_view name);
    void begin_variant(std::string_view name);
    void end_variant();

    // The text, or the nesting error. The writer is spent afterwards.
    std::expected<std::string, ObjectNotationWriteError> finish();

private:
    enum class Frame : std::uint8_t { Record, List, Map, Tuple, Wrapper };
    struct Open {
        Frame frame;
        bool laid_out;   // line breaks and indentation inside
        bool has_entry;  // an entry was started
        bool holds_unit; // a budget unit is held for the current inner value
    };

    void write_signed(std::int64_t value);
    void write_unsigned(std::uint64_t value);
    void open_container(Frame frame, char bracket);
    void close_container(char bracket);
    void next_entry(); // separator and indentation before an entry
    void end_key();    // ":" after a map key; the value takes a unit of its own
    void take_unit(Open& open);
    void indent(std::size_t level);

    ObjectNotationSettings settings_;
    std::string out_;
    std::vector<Open> stack_;
    int level_ = 0;
    int budget_ = kNestingBudget;
    bool failed_ = false;
};

// Appends `value` as an escaped, double-quoted string.
void append_object_notation_string(std::string& out, std::string_view value);
// Appends a float in positional notation with ".0" on whole values, "NaN",
// "-NaN", "inf", "-inf".
void append_object_notation_float(std::string& out, double value);
void append_object_notation_float(std::string& out, float value);

} // namespace base
