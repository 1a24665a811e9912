// Reading records from a JSON value already parsed (nlohmann::json).
#include "base/json_reader.h"

#include "base/json_reader_support.h"
#include "base/json_writer.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace base {

using namespace json_detail;

// ===== JsonValueReader ======================================================

JsonValueReader::JsonValueReader(const nlohmann::json& value) : next_(&value) {}

// Holds the message and two zeros only, since a value that is already parsed has no text position
// to report.
JsonValueReader::Status JsonValueReader::fail(std::string message) const {
    return std::unexpected(JsonError{std::move(message), 0, 0});
}

// Describes whatever next_ points at, so it has to be called before next_ moves on from the
// offending value.
JsonValueReader::Status JsonValueReader::invalid_type(std::string_view expected) const {
    return fail(invalid_type_message(describe_json_value(*next_), expected));
}

JsonValueReader::Status JsonValueReader::read(bool& value) {
    if (!next_->is_boolean()) {
        return invalid_type("a boolean");
    }
    value = next_->get<bool>();
    return {};
}

// Splits the number into sign and magnitude so that one range check, integer_fits, serves every
// width from int8 to uint64. The type test looks at how the number is stored, not at its value, so
// 3.0 is refused where 3 is accepted. With T = uint8, 300 passes the type test and then fails as
// an invalid value, and -1 arrives as magnitude 1 with negative set.
template <class T> JsonValueReader::Status JsonValueReader::read_int(T& value, std::string_view type) {
    const nlohmann::json& v = *next_;
    if (!v.is_number_integer()) {
        return invalid_type(type);
    }
    // The unsigned test must come before the signed get: 18446744073709551615 read as int64 would
    // come out as -1 and be taken for a negative number.
    const bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
    // Negating in unsigned arithmetic avoids signed overflow at the lowest int64, whose magnitude
    // 2^63 has no int64 form. For -5 the cast gives 2^64 - 5, and 0 minus that wraps to 5.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(v.get<std::int64_t>())
                 : (v.is_number_unsigned() ? v.get<std::uint64_t>()
                                           : static_cast<std::uint64_t>(v.get<std::int64_t>()));
    if (!integer_fits(magnitude, negative, value)) {
        return fail(
            fmt::format("invalid value: {}, expected {}", describe_integer(magnitude, negative), type));
    }
    return {};
}

JsonValueReader::Status JsonValueReader::read(std::int8_t& value) {
    return read_int(value, type_text<std::int8_t>());
}
JsonValueReader::Status JsonValueReader::read(std::int16_t& value) {
    return read_int(value, type_text<std::int16_t>());
}
JsonValueReader::Status JsonValueReader::read(std::int32_t& value) {
    return read_int(value, type_text<std::int32_t>());
}
JsonValueReader::Status JsonValueReader::read(std::int64_t& value) {
    return read_int(value, type_text<std::int64_t>());
}
JsonValueReader::Status JsonValueReader::read(std::uint8_t& value) {
    return read_int(value, type_text<std::uint8_t>());
}
JsonValueReader::Status JsonValueReader::read(std::uint16_t& value) {
    return read_int(value, type_text<std::uint16_t>());
}
JsonValueReader::Status JsonValueReader::read(std::uint32_t& value) {
    return read_int(value, type_text<std::uint32_t>());
}
JsonValueReader::Status JsonValueReader::read(std::uint64_t& value) {
    return read_int(value, type_text<std::uint64_t>());
}

// Integers are accepted as well, so 120 reads as 120.0; beyond 2^53 an integer may be rounded to
// the nearest double.
JsonValueReader::Status JsonValueReader::read(double& value) {
    if (!next_->is_number()) {
        return invalid_type("f64");
    }
    value = next_->get<double>();
    return {};
}

JsonValueReader::Status JsonValueReader::read(float& value) {
    if (!next_->is_number()) {
        return invalid_type("f32");
    }
    // Takes the stored number as a double and then narrows it, so an integer is accepted here too
    // and digits beyond a float's precision are rounded away.
    value = static_cast<float>(next_->get<double>());
    return {};
}

JsonValueReader::Status JsonValueReader::read(std::string& value) {
    if (!next_->is_string()) {
        return invalid_type("a string");
    }
    value = next_->get_ref<const std::string&>();
    return {};
}

// Takes a value of any kind, null included, as a deep copy, so the result does not depend on the
// source staying alive.
JsonValueReader::Status JsonValueReader::read(JsonValue& value) {
    value.value = *next_;
    return {};
}

JsonValueReader::Status JsonValueReader::read_unit() {
    if (!next_->is_null()) {
        return invalid_type("unit");
    }
    return {};
}

// Nothing has to be consumed: the frame was already advanced when next_ was set to this value, so
// the next cursor call simply moves next_ elsewhere.
JsonValueReader::Status JsonValueReader::skip_value() {
    return {};
}

// A record may come as an object with named fields or as an array with the fields by position;
// array_form tells next_field which. A frame is pushed only on success, and it points into the
// source value, which must therefore outlive the reading.
JsonValueReader::Status JsonValueReader::begin_record(const RecordDescription& record, RecordCursor& cursor) {
    cursor.record = &record;
    cursor.done = false;
    cursor.first = true;
    cursor.seen.assign(record.fields.size(), false);
    if (!next_->is_object() && !next_->is_array()) {
        return invalid_type(record.expectation());
    }
    cursor.array_form = next_->is_array();
    stack_.push_back(Frame{next_, 0, next_->begin()});
    return {};
}

// Each call either points next_ at one field's value and sets cursor.field, or pops the frame and
// sets cursor.done. It works on the top frame, so a container nested in the previous field must
// have been read to its own end first.
JsonValueReader::Status JsonValueReader::next_field(RecordCursor& cursor) {
    const RecordDescription& record = *cursor.record;
    Frame& frame = stack_.back();
    if (cursor.array_form) {
        // Copied out because the check after the loop of elements needs it once pop_back has made
        // the frame reference dangle.
        const std::size_t index = frame.index;
        if (index < frame.container->size()) {
            // Found only when the surplus element is reached: with two fields and three elements,
            // the first two calls succeed and the third fails with length 3.
            if (index >= record.fields.size()) {
                return fail(fmt::format("invalid length {}, expected fewer elements in array",
                                        frame.container->size()));
            }
            next_ = &(*frame.container)[index];
            ++frame.index;
            cursor.field = index;
            return {};
        }
        stack_.pop_back();
        // Fields left out at the array's tail must have presence Default. The length reported is
        // the index of the first one that does not: with one element, a defaulted second field and
        // a required third, it says 2.
        for (std::size_t i = index; i < record.fields.size(); ++i) {
            if (record.fields[i].presence != FieldPresence::Default) {
                return fail(fmt::format("invalid length {}, expected {}", i, record.array_expectation()));
            }
        }
        cursor.done = true;
        return {};
    }
    while (frame.member != frame.container->end()) {
        const std::string& key = frame.member.key();
        const std::size_t index = record.find(key);
        const nlohmann::json& value = frame.member.value();
        // Advancing here lets every way out of the loop body resume at the following member. key
        // and value refer to the object's own storage, not to the iterator, so they stay usable.
        ++frame.member;
        if (index == RecordDescription::kNoField) {
            if (record.unknown_fields == UnknownFieldPolicy::Error) {
                return fail(fmt::format("unknown field `{}`, expected {}", key,
                                        one_of(field_names(record), "fields")));
            }
            continue;
        }
        // An nlohmann object holds a key only once, so this is reached when record.find gives the
        // same index for two different keys. The message names the field, not the key that was
        // met.
        if (cursor.seen[index]) {
            return fail(fmt::format("duplicate field `{}`", record.fields[index].name));
        }
        cursor.seen[index] = true;
        cursor.field = index;
        next_ = &value;
        return {};
    }
    stack_.pop_back();
    // More lenient than the array form: only Required fields are an error here, and any other
    // absent field is left with its seen flag false.
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        if (!cursor.seen[i] && record.fields[i].presence == FieldPresence::Required) {
            return fail(fmt::format("missing field `{}`", record.fields[i].name));
        }
    }
    cursor.done = true;
    return {};
}

JsonValueReader::Status JsonValueReader::begin_list(SequenceCursor& cursor) {
    cursor = SequenceCursor{};
    if (!next_->is_array()) {
        return invalid_type("a sequence");
    }
    // Lists and tuples step by index alone, so the member iterator stays default-constructed and
    // must not be used.
    stack_.push_back(Frame{next_, 0, {}});
    return {};
}

// Call it until done is set: the call that finds no element left is the one that pops the frame,
// and stopping earlier would leave the enclosing container's calls working on this list.
// cursor.index counts the elements handed out, so it is already 1 while the first is read.
JsonValueReader::Status JsonValueReader::next_element(SequenceCursor& cursor) {
    Frame& frame = stack_.back();
    if (frame.index < frame.container->size()) {
        next_ = &(*frame.container)[frame.index++];
        ++cursor.index;
        return {};
    }
    stack_.pop_back();
    cursor.done = true;
    return {};
}

JsonValueReader::Status JsonValueReader::begin_map(SequenceCursor& cursor) {
    cursor = SequenceCursor{};
    if (!next_->is_object()) {
        return invalid_type("a map");
    }
    stack_.push_back(Frame{next_, 0, next_->begin()});
    return {};
}

// Hands out the key and points next_ at its value in one step, so the caller reads the value
// straight after. When the map is exhausted, key is left untouched and the frame is popped.
JsonValueReader::Status JsonValueReader::next_key(SequenceCursor& cursor, std::string& key) {
    Frame& frame = stack_.back();
    if (frame.member != frame.container->end()) {
        key = frame.member.key();
        next_ = &frame.member.value();
        ++frame.member;
        ++cursor.index;
        return {};
    }
    stack_.pop_back();
    cursor.done = true;
    return {};
}

// Only the kind is checked here; a wrong number of members shows up in next_member, which uses the
// length and expectation kept in the cursor.
JsonValueReader::Status JsonValueReader::begin_tuple(SequenceCursor& cursor, std::size_t length,
                                                     std::string_view expectation) {
    cursor = SequenceCursor{};
    cursor.length = length;
    cursor.expectation = expectation;
    if (!next_->is_array()) {
        return invalid_type(expectation);
    }
    stack_.push_back(Frame{next_, 0, {}});
    return {};
}

// A tuple of n members takes n + 1 calls, the last of which checks for surplus elements and sets
// done. For length 2, an array of three fails on the third call and an array of one fails on the
// second. Testing the count first is what lets an exact fit end as done instead of as too short.
JsonValueReader::Status JsonValueReader::next_member(SequenceCursor& cursor) {
    Frame& frame = stack_.back();
    const std::size_t size = frame.container->size();
    if (cursor.index == cursor.length) {
        stack_.pop_back();
        if (size > cursor.length) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", size));
        }
        cursor.done = true;
        return {};
    }
    if (frame.index >= size) {
        stack_.pop_back();
        return fail(fmt::format("invalid length {}, expected {}", size, cursor.expectation));
    }
    next_ = &(*frame.container)[frame.index++];
    ++cursor.index;
    return {};
}

// next_ stays on the value, so when present is true the caller reads it with an ordinary read. No
// frame is pushed, which leaves end_optional nothing to undo.
JsonValueReader::Status JsonValueReader::begin_optional(WrapCursor& cursor) {
    cursor = WrapCursor{};
    cursor.present = !next_->is_null();
    return {};
}

JsonValueReader::Status JsonValueReader::end_optional(WrapCursor&) {
    return {};
}

// A single-value record has no wrapper in JSON, so the inner value is read from the same next_.
JsonValueReader::Status JsonValueReader::begin_newtype(std::string_view, WrapCursor& cursor) {
    cursor = WrapCursor{};
    cursor.present = true;
    return {};
}

JsonValueReader::Status JsonValueReader::end_newtype(WrapCursor&) {
    return {};
}

// Accepts "Name" for a variant without data and {"Name": value} for one with data. In the second
// form next_ moves to the value and has_content is set; in the first, next_ still points at the
// name, so the caller must look at has_content before reading any content.
JsonValueReader::Status JsonValueReader::begin_variant(const VariantDescription& variants,
                                                       WrapCursor& cursor) {
    cursor = WrapCursor{};
    std::string_view name;
    if (next_->is_string()) {
        name = next_->get_ref<const std::string&>();
    } else if (next_->is_object()) {
        if (next_->size() != 1) {
            return fail("invalid value: map, expected map with a single key");
        }
        // The name is taken before next_ moves, as both come from the same object. It is a view of
        // the key stored there, so it stays valid for the lookup and the message below.
        name = next_->begin().key();
        next_ = &next_->begin().value();
        cursor.has_content = true;
    } else {
        return invalid_type("string or map");
    }
    cursor.index = variants.find(name);
    if (cursor.index == VariantDescription::kNoVariant) {
        return fail(
            fmt::format("unknown variant `{}`, expected {}", name, one_of(variants.names, "variants")));
    }
    cursor.present = true;
    return {};
}

JsonValueReader::Status JsonValueReader::end_variant(WrapCursor&) {
    return {};
}

// Besides the bare name this accepts {"Name": null}, while {"Name": 1} fails in read_unit. index
// is already set when that happens.
JsonValueReader::Status JsonValueReader::read_unit_variant(const VariantDescription& variants,
                                                           std::size_t& index) {
    WrapCursor c;
    if (auto s = begin_variant(variants, c); !s) {
        return s;
    }
    index = c.index;
    if (c.has_content) {
        return read_unit();
    }
    return {};
}

} // namespace base
