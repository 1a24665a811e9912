#include "plugin_protocol/json_tree.h"

#include "base/numeric.h"

#include <algorithm>
#include <limits>

namespace plugin_protocol {

namespace {

// The first byte of the next token, skipping white space; 0 at the end.
char peek(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return c;
        }
        ++pos;
    }
    return 0;
}

// The bytes of a number starting at the next token (checked by the reader).
std::string_view number_lexeme(std::string_view text, std::size_t pos) {
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t' || text[pos] == '\r')) {
        ++pos;
    }
    std::size_t end = pos;
    while (end < text.size()) {
        const char c = text[end];
        if ((c < '0' || c > '9') && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
            break;
        }
        ++end;
    }
    return text.substr(pos, end - pos);
}

struct Open {
    std::size_t node;
    bool object;
    base::SequenceCursor cursor;
};

} // namespace

std::expected<JsonTree, base::JsonError> read_json_tree(std::string_view text, std::size_t memory_limit) {
    // Nodes and pool hold 32-bit offsets.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(base::JsonError{"text too long", 0, 0});
    }
    JsonTree tree;
    // Room for every node at once (each value but the first follows a comma
    // or opens a container; commas inside strings only make the room larger)
    // instead of moving the nodes again at each growth of a large reply; no
    // more than the memory limit lets the tree have, which the reader counts
    // node by node and string by string as they are added.
    std::size_t most_nodes = 1;
    for (const char c : text) {
        most_nodes += static_cast<std::size_t>(c == ',') + static_cast<std::size_t>(c == '[') +
                      static_cast<std::size_t>(c == '{');
    }
    tree.nodes.reserve(std::min(most_nodes, memory_limit / sizeof(JsonNode)));
    tree.pool.reserve(std::min(text.size(), memory_limit));
    base::JsonTextReader reader(text);
    reader.limit_memory(memory_limit);
    std::vector<Open> open;
    std::string key;
    std::string scratch;
    bool has_key = false;

    // Reads the value at the cursor as a new node; a container is opened and
    // its members are read by the loop below.
    auto read_value = [&]() -> base::JsonTextReader::Status {
        if (auto s = reader.charge(sizeof(JsonNode) + (has_key ? key.size() : 0)); !s) {
            return s;
        }
        const std::size_t index = tree.nodes.size();
        tree.nodes.emplace_back();
        if (has_key) {
            tree.nodes[index].key = tree.pool.size();
            tree.nodes[index].key_size = key.size();
            tree.pool += key;
        }
        if (!open.empty()) {
            ++tree.nodes[open.back().node].children;
        }
        base::JsonTextReader::Status status;
        switch (peek(text, reader.offset())) {
        case '{':
        case '[': {
            const bool object = peek(text, reader.offset()) == '{';
            tree.nodes[index].kind = object ? JsonKind::Object : JsonKind::Array;
            Open& o = open.emplace_back(Open{index, object, {}});
            return object ? reader.begin_map(o.cursor) : reader.begin_list(o.cursor);
        }
        case '"':
            status = reader.read(scratch);
            if (status) {
                status = reader.charge(scratch.size());
            }
            if (status) {
                JsonNode& n = tree.nodes[index];
                n.kind = JsonKind::String;
                n.text = tree.pool.size();
                n.text_size = scratch.size();
                tree.pool += scratch;
            }
            break;
        case 't':
        case 'f':
            tree.nodes[index].kind = JsonKind::Boolean;
            status = reader.read(tree.nodes[index].boolean);
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            const std::string_view lexeme = number_lexeme(text, reader.offset());
            JsonNode& n = tree.nodes[index];
            if (lexeme.find_first_of(".eE") == std::string_view::npos) {
                if (lexeme.starts_with('-')) {
                    if (base::parse_integer<std::int64_t>(lexeme)) {
                        n.kind = JsonKind::Signed;
                        status = reader.read(n.signed_value);
                        break;
                    }
                } else if (base::parse_integer<std::uint64_t>(lexeme)) {
                    n.kind = JsonKind::Unsigned;
                    status = reader.read(n.unsigned_value);
                    break;
                }
            }
            // A fraction, an exponent or an integer beyond 64 bits.
            n.kind = JsonKind::Float;
            status = reader.read(n.float_value);
            break;
        }
        case 'n':
            status = reader.read_unit();
            break;
        default: {
            // Not a value: the reader reports the fault.
            base::JsonValue any;
            status = reader.read(any);
            break;
        }
        }
        tree.nodes[index].end = tree.nodes.size();
        return status;
    };

    if (auto s = read_value(); !s) {
        return std::unexpected(s.error());
    }
    while (!open.empty()) {
        Open& o = open.back();
        has_key = o.object;
        base::JsonTextReader::Status s =
            o.object ? reader.next_key(o.cursor, key) : reader.next_element(o.cursor);
        if (!s) {
            return std::unexpected(s.error());
        }
        if (o.cursor.done) {
            tree.nodes[o.node].end = tree.nodes.size();
            open.pop_back();
            continue;
        }
        if (auto v = read_value(); !v) {
            return std::unexpected(v.error());
        }
    }
    if (auto s = reader.finish(); !s) {
        return std::unexpected(s.error());
    }
    return tree;
}

} // namespace plugin_protocol
