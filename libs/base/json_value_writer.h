// A writer that builds a JSON value instead of text: the same calls as
// JsonWriter, so a record's one write_value template also gives its
// JSON-value form, with the same shapes (a single-value record is its bare
// value, a fixed group an array, None null, a variant without data its name)
// and the value that JsonWriter's text would read back as: objects in byte
// order of their keys, a non-negative integer unsigned, a 32-bit float as the
// double its shortest text names, a non-finite float null. A carried JSON
// value is copied as it is (a non-finite number inside it stays one, where
// the text writer writes null).
//
//     base::JsonValue v = base::to_json_value(track);  // no text in between
#pragma once

#include "base/json_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class JsonValueWriter {
public:
    void write(bool value) { slot() = value; }
    void write(std::int8_t value) { write_signed(value); }
    void write(std::int16_t value) { write_signed(value); }
    void write(std::int32_t value) { write_signed(value); }
    void write(std::int64_t value) { write_signed(value); }
    void write(std::uint8_t value) { slot() = std::uint64_t{value}; }
    void write(std::uint16_t value) { slot() = std::uint64_t{value}; }
    void write(std::uint32_t value) { slot() = std::uint64_t{value}; }
    void write(std::uint64_t value) { slot() = value; }
    void write(float value);
    void write(double value);
    void write(std::string_view value) { slot() = std::string(value); }
    void write(const char* value) { write(std::string_view(value)); }
    void write(const std::string& value) { slot() = value; }
    void write(const JsonValue& value) { slot() = value.value; }
    void write(const JsonText& value);
    void write_json(const nlohmann::json& value) { slot() = value; }
    void write_unit() { write_null(); }
    void write_null() { slot() = nullptr; }

    void begin_record(std::string_view) { open(nlohmann::json::object()); }
    void field(std::string_view name) { key_.assign(name); }
    void end_record() { stack_.pop_back(); }
    void begin_newtype(std::string_view) {}
    void end_newtype() {}
    void begin_list() { open(nlohmann::json::array()); }
    void element() {}
    void end_list() { stack_.pop_back(); }
    void begin_map() { open(nlohmann::json::object()); }
    void key(std::string_view key) { key_.assign(key); }
    void end_map() { stack_.pop_back(); }
    void begin_tuple() { begin_list(); }
    void member() {}
    void end_tuple() { end_list(); }
    void write_none() { write_null(); }
    void begin_some() {}
    void end_some() {}
    void write_variant(std::string_view name) { write(name); }
    void begin_variant(std::string_view name);
    void end_variant() { stack_.pop_back(); }

    nlohmann::json finish() { return std::move(root_); }

private:
    // Where the next value goes: the root, a new last element, or the
    // member named by the last field or key.
    nlohmann::json& slot();
    void open(nlohmann::json container);
    void write_signed(std::int64_t value);

    nlohmann::json root_;
    std::vector<nlohmann::json*> stack_; // open containers; a child's parent is never written meanwhile
    std::string key_;
};

template <class T> JsonValue to_json_value(const T& value) {
    JsonValueWriter w;
    write_value(w, value);
    return JsonValue{w.finish()};
}

} // namespace base
