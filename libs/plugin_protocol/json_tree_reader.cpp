/*
 * Reads typed values out of an already parsed JsonTree through begin and step calls, checking
 * kinds, ranges and record shapes on the way. next_ holds the index of the node the following read
 * will take, and step calls such as next_field or next_element move it to a child. Open containers
 * are tracked on stack_, innermost last, while the sorted members of open objects lie end to end
 * in members_. Stepping must go on until the cursor is done, because that last call closes the
 * container. The tree itself is only read, so another reader can try a different shape on it.
 */
#include "plugin_protocol/json_tree_reader.h"

#include "base/json_reader_support.h"

#include <fmt/format.h>

#include <algorithm>

namespace plugin_protocol {

namespace {

// Objects of at most this many members are sorted by insertion.
constexpr std::ptrdiff_t kFewMembers = 24;

} // namespace

// Copies the subtree at node into a plain JSON value, recursing once per nesting level. Repeated
// keys collapse to the last one: {"a": [1, 2], "a": null} is stored as nodes 0 to 4, the walk
// jumps from child 1 to child 4 by the array's end index, and the second assignment leaves a as
// null.
nlohmann::json json_value(const JsonTree& tree, std::size_t node) {
    const JsonNode& n = tree.nodes[node];
    switch (n.kind) {
    case JsonKind::Null:
        return nullptr;
    case JsonKind::Boolean:
        return n.boolean;
    case JsonKind::Unsigned:
        return n.unsigned_value;
    case JsonKind::Signed:
        return n.signed_value;
    case JsonKind::Float:
        return n.float_value;
    case JsonKind::String:
        return std::string(tree.text(n));
    case JsonKind::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (std::size_t c = tree.first_child(node); c < n.end; c = tree.next_sibling(c)) {
            array.push_back(json_value(tree, c));
        }
        return array;
    }
    case JsonKind::Object: {
        nlohmann::json object = nlohmann::json::object();
        for (std::size_t c = tree.first_child(node); c < n.end; c = tree.next_sibling(c)) {
            object[std::string(tree.key(tree.nodes[c]))] = json_value(tree, c);
        }
        return object;
    }
    }
    return nullptr;
}

JsonTreeReader::JsonTreeReader(const JsonTree& tree, std::size_t node) : tree_(tree), next_(node) {}

// The position is 0, 0 because nodes keep no place in the source text. Nothing is unwound here: a
// container open at the failure may stay on stack_, so a reader that has failed is not to be read
// further.
JsonTreeReader::Status JsonTreeReader::fail(std::string message) const {
    return std::unexpected(base::JsonError{std::move(message), 0, 0});
}

// The found value is described as its plain value is: a container by its
// kind alone, so only a scalar is copied.
JsonTreeReader::Status JsonTreeReader::invalid_type(std::string_view expected) const {
    nlohmann::json found;
    switch (kind()) {
    case JsonKind::Array:
        found = nlohmann::json::array();
        break;
    case JsonKind::Object:
        found = nlohmann::json::object();
        break;
    default:
        found = json_value(tree_, next_);
        break;
    }
    return fail(base::invalid_type_message(base::describe_json_value(found), expected));
}

// Pushes a frame for the node at next_, which callers have checked to be a container. For an
// array, frame.next is a node index and the member range is empty. For an object, it indexes
// members_, where the members are collected above those of outer objects, sorted and freed of
// repeats; objects are therefore read in key order, not document order.
void JsonTreeReader::open() {
    const JsonNode& n = at(next_);
    if (n.kind == JsonKind::Array) {
        stack_.push_back(Frame{next_, tree_.first_child(next_), 0, members_.size(), members_.size()});
        return;
    }
    const std::size_t begin = members_.size();
    for (std::size_t c = tree_.first_child(next_); c < n.end; c = tree_.next_sibling(c)) {
        members_.push_back(Member{tree_.key(at(c)), c});
    }
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
    if (members_.end() - first <= kFewMembers) {
        // A record's handful of members: sorted in place (stable, nothing
        // allocated), in one pass when they stand in order already.
        for (auto it = first; it != members_.end(); ++it) {
            // Copied out because the shifting below overwrites its slot. The strict comparison
            // stops at an equal key, which keeps repeats in document order.
            const Member member = *it;
            auto hole = it;
            for (; hole != first && by_key(member, *(hole - 1)); --hole) {
                *hole = *(hole - 1);
            }
            *hole = member;
        }
    } else {
        // Must be stable too, or the wrong one of several equal keys could be kept below.
        std::stable_sort(first, members_.end(), by_key);
    }
    // Of equal keys, now side by side in document order, the last one stays.
    auto kept = first;
    // Keeps an entry only if its right neighbour has another key: b:1, a:2, b:3 is sorted to a:2,
    // b:1, b:3 and shrinks to a:2, b:3. The write position cannot pass the read position, so
    // unread entries stay intact.
    for (auto it = first; it != members_.end(); ++it) {
        if (it + 1 != members_.end() && (it + 1)->key == it->key) {
            continue;
        }
        *kept++ = *it;
    }
    members_.erase(kept, members_.end());
    stack_.push_back(Frame{next_, begin, 0, begin, members_.size()});
}

// Containers must close in reverse order of opening, since the resize discards all members from
// begin upwards. References to the popped frame are dead afterwards, so callers copy what they
// still need first.
void JsonTreeReader::close() {
    members_.resize(stack_.back().begin);
    stack_.pop_back();
}

// Borrows open() to count keys after repeats are merged, then restores next_ and leaves the stack
// as it was: {"a": 1, "a": 2} counts as 1. Meant for objects; an array gives 0.
std::size_t JsonTreeReader::distinct_members(std::size_t node) {
    const std::size_t saved = next_;
    next_ = node;
    open();
    const std::size_t count = stack_.back().end - stack_.back().begin;
    close();
    next_ = saved;
    return count;
}

JsonTreeReader::Status JsonTreeReader::read(bool& value) {
    if (kind() != JsonKind::Boolean) {
        return invalid_type("a boolean");
    }
    value = at(next_).boolean;
    return {};
}

// Goes by how the number was written: 1e0 is a Float node and gives an invalid type, while an
// integer outside T's range, such as 300 for std::uint8_t, gives an invalid value.
template <class T> JsonTreeReader::Status JsonTreeReader::read_int(T& value, std::string_view type) {
    const JsonNode& n = at(next_);
    if (n.kind != JsonKind::Unsigned && n.kind != JsonKind::Signed) {
        return invalid_type(type);
    }
    const bool negative = n.kind == JsonKind::Signed && n.signed_value < 0;
    // The unsigned subtraction yields the magnitude even of the lowest std::int64_t, whose
    // negation would overflow as a signed number.
    const std::uint64_t magnitude =
        negative
            ? 0 - static_cast<std::uint64_t>(n.signed_value)
            : (n.kind == JsonKind::Unsigned ? n.unsigned_value : static_cast<std::uint64_t>(n.signed_value));
    if (!base::json_detail::integer_fits(magnitude, negative, value)) {
        return fail(fmt::format("invalid value: {}, expected {}",
                                base::json_detail::describe_integer(magnitude, negative), type));
    }
    return {};
}

JsonTreeReader::Status JsonTreeReader::read(std::int8_t& value) {
    return read_int(value, base::json_detail::type_text<std::int8_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::int16_t& value) {
    return read_int(value, base::json_detail::type_text<std::int16_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::int32_t& value) {
    return read_int(value, base::json_detail::type_text<std::int32_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::int64_t& value) {
    return read_int(value, base::json_detail::type_text<std::int64_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::uint8_t& value) {
    return read_int(value, base::json_detail::type_text<std::uint8_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::uint16_t& value) {
    return read_int(value, base::json_detail::type_text<std::uint16_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::uint32_t& value) {
    return read_int(value, base::json_detail::type_text<std::uint32_t>());
}
JsonTreeReader::Status JsonTreeReader::read(std::uint64_t& value) {
    return read_int(value, base::json_detail::type_text<std::uint64_t>());
}

// Integers are accepted too; beyond 2^53 they may be rounded, so 9007199254740993 becomes
// 9007199254740992.
JsonTreeReader::Status JsonTreeReader::read(double& value) {
    const JsonNode& n = at(next_);
    switch (n.kind) {
    case JsonKind::Unsigned:
        value = static_cast<double>(n.unsigned_value);
        return {};
    case JsonKind::Signed:
        value = static_cast<double>(n.signed_value);
        return {};
    case JsonKind::Float:
        value = n.float_value;
        return {};
    default:
        return invalid_type("f64");
    }
}

JsonTreeReader::Status JsonTreeReader::read(float& value) {
    double wide = 0;
    // Checked here, not left to the double overload, so that the message names f32. After this the
    // inner read cannot fail, and its status is dropped.
    if (kind() != JsonKind::Unsigned && kind() != JsonKind::Signed && kind() != JsonKind::Float) {
        return invalid_type("f32");
    }
    (void)read(wide);
    value = static_cast<float>(wide);
    return {};
}

JsonTreeReader::Status JsonTreeReader::read(std::string& value) {
    if (kind() != JsonKind::String) {
        return invalid_type("a string");
    }
    value = tree_.text(at(next_));
    return {};
}

JsonTreeReader::Status JsonTreeReader::read(base::JsonValue& value) {
    value.value = json_value(tree_, next_);
    return {};
}

JsonTreeReader::Status JsonTreeReader::read_unit() {
    if (kind() != JsonKind::Null) {
        return invalid_type("unit");
    }
    return {};
}

// Accepts an object, matched by field name, or an array, matched by field position. The cursor
// keeps a pointer to record, so the description must live until the last next_field call.
JsonTreeReader::Status JsonTreeReader::begin_record(const base::RecordDescription& record,
                                                    base::RecordCursor& cursor) {
    cursor.record = &record;
    cursor.done = false;
    cursor.first = true;
    cursor.seen.assign(record.fields.size(), false);
    if (kind() != JsonKind::Object && kind() != JsonKind::Array) {
        return invalid_type(record.expectation());
    }
    cursor.array_form = kind() == JsonKind::Array;
    open();
    return {};
}

// Moves to the next known field and puts its index in cursor.field. The frame is advanced before
// returning, so the caller may read nested containers, or skip the value, without losing its
// place.
JsonTreeReader::Status JsonTreeReader::next_field(base::RecordCursor& cursor) {
    const base::RecordDescription& record = *cursor.record;
    Frame& frame = stack_.back();
    if (cursor.array_form) {
        const JsonNode& container = at(frame.container);
        const std::size_t index = frame.index;
        if (index < container.children) {
            // A surplus shows only once the known fields have been handed out: three elements for
            // two fields fail at the third call.
            if (index >= record.fields.size()) {
                return fail(
                    fmt::format("invalid length {}, expected fewer elements in array", container.children));
            }
            next_ = frame.next;
            frame.next = tree_.next_sibling(frame.next);
            ++frame.index;
            cursor.field = index;
            return {};
        }
        close();
        for (std::size_t i = index; i < record.fields.size(); ++i) {
            // The array form forgives missing trailing fields only if their presence is Default;
            // the object form below rejects just the Required ones.
            if (record.fields[i].presence != base::FieldPresence::Default) {
                return fail(fmt::format("invalid length {}, expected {}", i, record.array_expectation()));
            }
        }
        cursor.done = true;
        return {};
    }
    while (frame.next != frame.end) {
        const Member member = members_[frame.next++];
        const std::size_t index = record.find(member.key);
        if (index == base::RecordDescription::kNoField) {
            if (record.unknown_fields == base::UnknownFieldPolicy::Error) {
                return fail(
                    fmt::format("unknown field `{}`, expected {}", member.key,
                                base::json_detail::one_of(base::json_detail::field_names(record), "fields")));
            }
            continue;
        }
        // Repeated keys were merged by open(), so this catches two different keys that record.find
        // maps to one field.
        if (cursor.seen[index]) {
            return fail(fmt::format("duplicate field `{}`", record.fields[index].name));
        }
        cursor.seen[index] = true;
        cursor.field = index;
        next_ = member.node;
        return {};
    }
    // Closed before the check, so a missing field leaves the stack balanced.
    close();
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        if (!cursor.seen[i] && record.fields[i].presence == base::FieldPresence::Required) {
            return fail(fmt::format("missing field `{}`", record.fields[i].name));
        }
    }
    cursor.done = true;
    return {};
}

JsonTreeReader::Status JsonTreeReader::begin_list(base::SequenceCursor& cursor) {
    cursor = base::SequenceCursor{};
    if (kind() != JsonKind::Array) {
        return invalid_type("a sequence");
    }
    open();
    return {};
}

// cursor.index counts the elements handed out, so it is 1 while the first is being read. The call
// after the last element closes the list and sets done.
JsonTreeReader::Status JsonTreeReader::next_element(base::SequenceCursor& cursor) {
    Frame& frame = stack_.back();
    if (frame.index < at(frame.container).children) {
        next_ = frame.next;
        frame.next = tree_.next_sibling(frame.next);
        ++frame.index;
        ++cursor.index;
        return {};
    }
    close();
    cursor.done = true;
    return {};
}

JsonTreeReader::Status JsonTreeReader::begin_map(base::SequenceCursor& cursor) {
    cursor = base::SequenceCursor{};
    if (kind() != JsonKind::Object) {
        return invalid_type("a map");
    }
    open();
    return {};
}

// Hands out distinct keys in sorted order, a repeated key with its last value.
JsonTreeReader::Status JsonTreeReader::next_key(base::SequenceCursor& cursor, std::string& key) {
    Frame& frame = stack_.back();
    if (frame.next != frame.end) {
        const Member member = members_[frame.next++];
        key = member.key;
        next_ = member.node;
        ++cursor.index;
        return {};
    }
    close();
    cursor.done = true;
    return {};
}

JsonTreeReader::Status JsonTreeReader::begin_tuple(base::SequenceCursor& cursor, std::size_t length,
                                                   std::string_view expectation) {
    cursor = base::SequenceCursor{};
    cursor.length = length;
    cursor.expectation = expectation;
    if (kind() != JsonKind::Array) {
        return invalid_type(expectation);
    }
    open();
    return {};
}

// Demands exactly cursor.length elements, and needs one call beyond the last to close the tuple.
// With length 2, [1] fails at the second call and [1, 2, 3] at the third.
JsonTreeReader::Status JsonTreeReader::next_member(base::SequenceCursor& cursor) {
    Frame& frame = stack_.back();
    const std::size_t size = at(frame.container).children;
    if (cursor.index == cursor.length) {
        close();
        if (size > cursor.length) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", size));
        }
        cursor.done = true;
        return {};
    }
    if (frame.index >= size) {
        close();
        return fail(fmt::format("invalid length {}, expected {}", size, cursor.expectation));
    }
    next_ = frame.next;
    frame.next = tree_.next_sibling(frame.next);
    ++frame.index;
    ++cursor.index;
    return {};
}

// Opens no container and leaves next_ alone, so a present value is read in place by the following
// call.
JsonTreeReader::Status JsonTreeReader::begin_optional(base::WrapCursor& cursor) {
    cursor = base::WrapCursor{};
    cursor.present = kind() != JsonKind::Null;
    return {};
}

JsonTreeReader::Status JsonTreeReader::begin_newtype(std::string_view, base::WrapCursor& cursor) {
    cursor = base::WrapCursor{};
    cursor.present = true;
    return {};
}

// Accepts "Name" alone or {"Name": content}. In the second form next_ moves to the content and
// has_content tells the caller to read it. No frame stays open, so there is nothing to close.
JsonTreeReader::Status JsonTreeReader::begin_variant(const base::VariantDescription& variants,
                                                     base::WrapCursor& cursor) {
    cursor = base::WrapCursor{};
    std::string_view name;
    if (kind() == JsonKind::String) {
        name = tree_.text(at(next_));
    } else if (kind() == JsonKind::Object) {
        // Counts distinct keys, not members: {"A": 1, "A": 2} passes and the later value 2 is
        // used.
        if (distinct_members(next_) != 1) {
            return fail("invalid value: map, expected map with a single key");
        }
        // One distinct key: its last member is the value.
        std::size_t last = tree_.first_child(next_);
        for (std::size_t c = last; c < at(next_).end; c = tree_.next_sibling(c)) {
            last = c;
        }
        name = tree_.key(at(last));
        next_ = last;
        cursor.has_content = true;
    } else {
        return invalid_type("string or map");
    }
    cursor.index = variants.find(name);
    if (cursor.index == base::VariantDescription::kNoVariant) {
        return fail(fmt::format("unknown variant `{}`, expected {}", name,
                                base::json_detail::one_of(variants.names, "variants")));
    }
    cursor.present = true;
    return {};
}

// Takes "Name" and {"Name": null} alike. Other content fails as not being a unit, with index
// already set.
JsonTreeReader::Status JsonTreeReader::read_unit_variant(const base::VariantDescription& variants,
                                                         std::size_t& index) {
    base::WrapCursor c;
    if (auto s = begin_variant(variants, c); !s) {
        return s;
    }
    index = c.index;
    if (c.has_content) {
        return read_unit();
    }
    return {};
}

} // namespace plugin_protocol
