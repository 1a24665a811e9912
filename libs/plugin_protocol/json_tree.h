// A JSON text read once into a flat tree that keeps what a plain JSON value
// loses: the document order of members, repeated keys, and whether a number
// was written as an integer (2.5 and 1e0 are no integers). Replies of
// plug-ins are read into it and then tried against several record shapes.
//
// Nodes are stored in document order (pre-order); a container's children
// follow it, and `end` is the index just past its last descendant:
//
//     auto tree = read_json_tree(R"({"a": [1, 2], "a": null})");
//     // nodes: {object}, [array key "a"], 1, 2, null key "a"
//
// Syntax faults carry the messages and positions of base's JSON reader; at
// most 127 arrays and objects may be open at once ("recursion limit
// exceeded"), and the tree is built without recursion.
#pragma once

#include "base/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_protocol {

enum class JsonKind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

// Indices and offsets are 32 bits wide (a reply is far below 4 GiB), so that
// the nodes of a large reply take less memory to write and to walk.
struct JsonNode {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    std::uint32_t end = 0;      // index just past this node's subtree
    std::uint32_t children = 0; // elements or members
    std::uint32_t key = 0;      // object members: the key's offset in the pool
    std::uint32_t key_size = 0;
    std::uint32_t text = 0; // strings: the value's offset in the pool
    std::uint32_t text_size = 0;
    union {
        std::uint64_t unsigned_value = 0; // Unsigned: a non-negative integer
        std::int64_t signed_value;        // Signed: a negative integer
        double float_value;               // Float: a number with a fraction or exponent, or beyond 64 bits
    };
};

struct JsonTree {
    std::vector<JsonNode> nodes; // nodes[0] is the root
    std::string pool;            // keys and strings, unescaped

    std::string_view key(const JsonNode& node) const {
        return std::string_view(pool).substr(node.key, node.key_size);
    }
    std::string_view text(const JsonNode& node) const {
        return std::string_view(pool).substr(node.text, node.text_size);
    }
    // The first child of the container at `index`, and the one after `child`.
    std::size_t first_child(std::size_t index) const { return index + 1; }
    std::size_t next_sibling(std::size_t child) const { return nodes[child].end; }
};

// The most memory a reply's tree may take, its nodes and pool together: the
// memory limit of the script context that wrote the reply (128 MiB).
inline constexpr std::size_t kReplyMemoryLimit = 134'217'728;

// Reads one JSON value; only spaces, tabs, line feeds and carriage returns
// may stand around it. A text of 4 GiB or more is refused ("text too long"),
// and so is a tree that would take more than `memory_limit` bytes, at the
// node that would pass it ("memory limit of N bytes exceeded"), before the
// rest is read.
std::expected<JsonTree, base::JsonError> read_json_tree(std::string_view text,
                                                        std::size_t memory_limit = kReplyMemoryLimit);

} // namespace plugin_protocol
