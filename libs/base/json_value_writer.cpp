/*
 * Builds a JSON tree in place. Values and new containers alike are stored through slot(), which
 * picks the place from the innermost open container and key_. open() also pushes the new
 * container, so later calls land inside it until the matching end call pops it.
 */
#include "base/json_value_writer.h"

#include "base/json_reader.h"

#include <charconv>
#include <cmath>

namespace base {

nlohmann::json& JsonValueWriter::slot() {
    if (stack_.empty()) {
        return root_;
    }
    nlohmann::json& container = *stack_.back();
    if (container.is_array()) {
        container.push_back(nullptr);
        return container.back();
    }
    // Writing a key twice replaces the earlier member, so the last value wins.
    return container[key_];
}

// The slot is resolved before nested calls overwrite key_, which is why one key_ serves every
// depth.
void JsonValueWriter::open(nlohmann::json container) {
    nlohmann::json& at = slot();
    at = std::move(container);
    stack_.push_back(&at);
}

void JsonValueWriter::write_signed(std::int64_t value) {
    if (value >= 0) {
        slot() = static_cast<std::uint64_t>(value);
    } else {
        slot() = value;
    }
}

void JsonValueWriter::write(float value) {
    if (!std::isfinite(value)) {
        write_null();
        return;
    }
    // The double that the float's shortest text reads back as.
    char text[64];
    // 0.1f gives the text "0.1" and so the double 0.1; a plain cast would give
    // 0.10000000149011612.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    slot() = widened;
}

void JsonValueWriter::write(double value) {
    if (!std::isfinite(value)) {
        write_null();
        return;
    }
    slot() = value;
}

void JsonValueWriter::write(const JsonText& value) {
    slot() = std::move(json_value_of(value).value);
}

void JsonValueWriter::begin_variant(std::string_view name) {
    open(nlohmann::json::object());
    key_.assign(name);
}

} // namespace base
