#include "plugin_protocol/json_tree.h"

#include "base/numeric.h"
#include "base/unicode.h"

#include <charconv>
#include <limits>
#include <optional>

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

// An empty tree with room for every node of `text` at once (each value but
// the first follows a comma or opens a container; commas inside strings only
// make the room larger) instead of moving the nodes again at each growth of
// a large reply.
JsonTree tree_with_room(std::string_view text) {
    JsonTree tree;
    std::size_t most_nodes = 1;
    for (const char c : text) {
        most_nodes += static_cast<std::size_t>(c == ',') + static_cast<std::size_t>(c == '[') +
                      static_cast<std::size_t>(c == '{');
    }
    tree.nodes.reserve(most_nodes);
    tree.pool.reserve(text.size());
    return tree;
}

// The compact text that replies are written as, read in one tight pass: no
// white space, the short escapes only, numbers in their plain form. Gives
// none at the first thing outside that (a fault, a "\u" escape, white
// space, nesting near the limit, a number the full reader must judge), and
// the full reader then reads the whole text, with its messages. What it
// gives is the very tree the full reader builds.
class CompactReader {
public:
    explicit CompactReader(std::string_view text) : text_(text), tree_(tree_with_room(text)) {}

    std::optional<JsonTree> read() {
        if (!value(false)) {
            return std::nullopt;
        }
        while (!open_.empty()) {
            const std::size_t container = open_.back();
            JsonNode& node = tree_.nodes[container];
            const char close = node.kind == JsonKind::Object ? '}' : ']';
            if (pos_ < text_.size() && text_[pos_] == close) {
                ++pos_;
                node.end = tree_.nodes.size();
                open_.pop_back();
                continue;
            }
            if (node.children > 0 && !take(',')) {
                return std::nullopt;
            }
            if (!value(node.kind == JsonKind::Object)) {
                return std::nullopt;
            }
        }
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        return std::move(tree_);
    }

private:
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // The string at pos_ appended to the pool; false for anything the full
    // reader is to judge.
    bool string() {
        if (!take('"')) {
            return false;
        }
        while (pos_ < text_.size()) {
            const std::size_t run = pos_;
            while (pos_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                    break;
                }
                ++pos_;
            }
            tree_.pool.append(text_.data() + run, pos_ - run);
            if (pos_ >= text_.size()) {
                return false;
            }
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c >= 0x80) {
                const base::Utf8Step step = base::decode_utf8(text_, pos_);
                if (!step.valid) {
                    return false;
                }
                tree_.pool.append(text_.substr(pos_, step.length));
                pos_ += step.length;
                continue;
            }
            if (pos_ + 1 >= text_.size()) {
                return false;
            }
            // The short escapes and what they stand for.
            static constexpr std::string_view kEscaped = "\"\\/bfnrt";
            static constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
            const std::size_t escape = kEscaped.find(text_[pos_ + 1]);
            if (escape == std::string_view::npos) {
                return false;
            }
            tree_.pool += kMeant[escape];
            pos_ += 2;
        }
        return false;
    }

    // A number in the JSON grammar: an integer within 64 bits, or a double
    // within range.
    bool number(JsonNode& node) {
        const std::size_t start = pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        const bool negative = take('-');
        const std::size_t whole = pos_;
        if (digits() == 0 || (text_[whole] == '0' && pos_ - whole > 1)) {
            return false;
        }
        bool integer = true;
        if (take('.')) {
            integer = false;
            if (digits() == 0) {
                return false;
            }
        }
        if (take('e') || take('E')) {
            integer = false;
            if (!take('+')) {
                take('-');
            }
            if (digits() == 0) {
                return false;
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (integer && negative) {
            node.kind = JsonKind::Signed;
            return std::from_chars(first, last, node.signed_value).ec == std::errc();
        }
        if (integer) {
            node.kind = JsonKind::Unsigned;
            return std::from_chars(first, last, node.unsigned_value).ec == std::errc();
        }
        node.kind = JsonKind::Float;
        return std::from_chars(first, last, node.float_value).ec == std::errc();
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // One value as a new node (a member's key first); a container is
    // opened and read on by the loop of `read`.
    bool value(bool keyed) {
        const std::size_t index = tree_.nodes.size();
        tree_.nodes.emplace_back();
        if (keyed) {
            tree_.nodes[index].key = tree_.pool.size();
            if (!string() || !take(':')) {
                return false;
            }
            tree_.nodes[index].key_size = tree_.pool.size() - tree_.nodes[index].key;
        }
        if (!open_.empty()) {
            ++tree_.nodes[open_.back()].children;
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        JsonNode& node = tree_.nodes[index];
        switch (text_[pos_]) {
        case '{':
        case '[':
            if (open_.size() + 1 >= static_cast<std::size_t>(base::JsonTextReader::kMaxDepth)) {
                return false;
            }
            node.kind = text_[pos_] == '{' ? JsonKind::Object : JsonKind::Array;
            ++pos_;
            open_.push_back(index);
            return true;
        case '"':
            node.kind = JsonKind::String;
            node.text = tree_.pool.size();
            if (!string()) {
                return false;
            }
            tree_.nodes[index].text_size = tree_.pool.size() - tree_.nodes[index].text;
            break;
        case 't':
        case 'f':
            node.kind = JsonKind::Boolean;
            node.boolean = text_[pos_] == 't';
            if (!literal(node.boolean ? "true" : "false")) {
                return false;
            }
            break;
        case 'n':
            if (!literal("null")) {
                return false;
            }
            break;
        default:
            if (text_[pos_] != '-' && (text_[pos_] < '0' || text_[pos_] > '9')) {
                return false;
            }
            if (!number(node)) {
                return false;
            }
            break;
        }
        tree_.nodes[index].end = tree_.nodes.size();
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    JsonTree tree_;
    std::vector<std::size_t> open_; // the containers being read
};

} // namespace

std::expected<JsonTree, base::JsonError> read_json_tree(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(base::JsonError{"text too long", 0, 0});
    }
    if (auto compact = CompactReader(text).read()) {
        return std::move(*compact);
    }
    JsonTree tree = tree_with_room(text);
    base::JsonTextReader reader(text);
    std::vector<Open> open;
    std::string key;
    std::string scratch;
    bool has_key = false;

    // Reads the value at the cursor as a new node; a container is opened and
    // its members are read by the loop below.
    auto read_value = [&]() -> base::JsonTextReader::Status {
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
