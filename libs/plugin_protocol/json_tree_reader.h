// Reading records straight from a node of a reply's tree (json_tree.h), as
// base::JsonValueReader reads them from the plain JSON value of that node:
// the same results and the same messages (no position), without building
// the value first. Like the plain value, an object is read member by member
// in ascending byte order of its keys, and of a key repeated within one
// object only the later member counts.
//
//     auto score = plugin_protocol::from_json_tree<EngineScore>(tree, node);
//     // the same as base::from_json_value<EngineScore>(json_value(tree, node))
#pragma once

#include "plugin_protocol/json_tree.h"

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/record_description.h"
#include "base/record_io.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_protocol {

// The subtree at `node` as a plain JSON value; a key repeated within one
// object: the later member wins.
nlohmann::json json_value(const JsonTree& tree, std::size_t node);

class JsonTreeReader {
public:
    using Error = base::JsonError;
    using Status = std::expected<void, base::JsonError>;

    // `tree` must outlive the reader.
    JsonTreeReader(const JsonTree& tree, std::size_t node);

    Status finish() { return {}; }
    // The elements of the array the next read takes (0 for any other value).
    std::size_t elements_ahead() const { return kind() == JsonKind::Array ? at(next_).children : 0; }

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
    Status read(base::JsonValue& value);
    Status read_unit();
    Status skip_value() { return {}; }

    Status begin_record(const base::RecordDescription& record, base::RecordCursor& cursor);
    Status next_field(base::RecordCursor& cursor);
    Status begin_list(base::SequenceCursor& cursor);
    Status next_element(base::SequenceCursor& cursor);
    Status begin_map(base::SequenceCursor& cursor);
    Status next_key(base::SequenceCursor& cursor, std::string& key);
    Status begin_tuple(base::SequenceCursor& cursor, std::size_t length, std::string_view expectation);
    Status next_member(base::SequenceCursor& cursor);
    Status begin_optional(base::WrapCursor& cursor);
    Status end_optional(base::WrapCursor&) { return {}; }
    Status begin_newtype(std::string_view type_name, base::WrapCursor& cursor);
    Status end_newtype(base::WrapCursor&) { return {}; }
    Status begin_variant(const base::VariantDescription& variants, base::WrapCursor& cursor);
    Status end_variant(base::WrapCursor&) { return {}; }
    Status read_unit_variant(const base::VariantDescription& variants, std::size_t& index);

private:
    // An object's member as the plain value keeps it.
    struct Member {
        std::string_view key;
        std::size_t node;
    };
    // One open array or object: arrays walk their children in order,
    // objects their members_ entries from `begin` (`next` onwards) to `end`.
    struct Frame {
        std::size_t container;
        std::size_t next;  // arrays: the next child node; objects: the next members_ entry
        std::size_t index; // arrays: elements taken so far
        std::size_t begin; // the container's first members_ entry (arrays have none)
        std::size_t end;
    };

    const JsonNode& at(std::size_t node) const { return tree_.nodes[node]; }
    JsonKind kind() const { return at(next_).kind; }
    // Opens the container at next_, an object's members sorted by key, the
    // later of a repeated key kept.
    void open();
    void close();
    // The number of members the plain value of the object at `node` has.
    std::size_t distinct_members(std::size_t node);

    Status fail(std::string message) const;
    Status invalid_type(std::string_view expected) const;
    template <class T> Status read_int(T& value, std::string_view type);

    const JsonTree& tree_;
    std::size_t next_; // the node the next read takes
    std::vector<Frame> stack_;
    std::vector<Member> members_;
};

// A list read with room for all its elements at once: a large reply holds
// thousands of short lists (an engine row's label groups), which would
// otherwise grow step by step. Found by argument-dependent lookup from the
// records' readers.
template <class T> JsonTreeReader::Status read_value(JsonTreeReader& r, std::vector<T>& value) {
    value.reserve(r.elements_ahead());
    return base::read_value(r, value);
}

template <class T>
std::expected<T, base::JsonError> from_json_tree(const JsonTree& tree, std::size_t node, T initial = T{}) {
    JsonTreeReader r(tree, node);
    if (auto s = read_value(r, initial); !s) {
        return std::unexpected(s.error());
    }
    return initial;
}

} // namespace plugin_protocol
