// Reading a reply: the text into a document-order tree (json_tree.h), then
// the tree tried against the four reply shapes. A shape's faults only decide
// that it does not fit; they are never reported, so the readers here answer
// yes or no.
#include "plugin_protocol/plugin_response.h"

#include "plugin_protocol/json_tree.h"
#include "plugin_protocol/json_tree_reader.h"

#include <limits>
#include <span>
#include <utility>

namespace plugin_protocol {

namespace {

// One field of a record. Its position in a kFields table is both the number f handed to the field
// callback and its place when the record is written as an array. Moving an entry therefore means
// renumbering the callback's cases too, and it changes which arrays are accepted.
struct ResponseField {
    std::string_view name;
    bool required = false;
    std::string_view alias = {};
};

// Reads tree nodes, named by their index, into values. The read overloads call one another down
// the tree: a record's callback picks the overload for each field by the type of its target. On
// false the target may be half filled, so a caller must drop it, as try_shape does. The reader
// holds a reference to the tree, which has to outlive it.
class ShapeReader {
public:
    explicit ShapeReader(const JsonTree& tree) : tree_(tree) {}
    // The language values are left in the tree: their nodes go to `nodes`.
    ShapeReader(const JsonTree& tree, ResponseTree& nodes) : tree_(tree), nodes_(&nodes) {}

    const JsonNode& at(std::size_t i) const { return tree_.nodes[i]; }
    bool is_null(std::size_t i) const { return at(i).kind == JsonKind::Null; }

    bool read(std::size_t i, std::string& out) const {
        if (at(i).kind != JsonKind::String) {
            return false;
        }
        out = tree_.text(at(i));
        return true;
    }

    // A plain overload, so a bool target lands here and not in the integer template below, which
    // would otherwise match because bool is an integral type. The numbers 0 and 1 are refused.
    bool read(std::size_t i, bool& out) const {
        if (at(i).kind != JsonKind::Boolean) {
            return false;
        }
        out = at(i).boolean;
        return true;
    }

    // Any number, to the nearest 32-bit float.
    bool read(std::size_t i, float& out) const {
        const JsonNode& n = at(i);
        switch (n.kind) {
        case JsonKind::Unsigned:
            out = static_cast<float>(n.unsigned_value);
            return true;
        case JsonKind::Signed:
            out = static_cast<float>(n.signed_value);
            return true;
        case JsonKind::Float:
            out = static_cast<float>(n.float_value);
            return true;
        default:
            return false;
        }
    }

    // Integers are accepted as well as floats. One beyond 2^53 is rounded to a neighbouring
    // double: 9007199254740993 becomes 9007199254740992.
    bool read(std::size_t i, double& out) const {
        const JsonNode& n = at(i);
        switch (n.kind) {
        case JsonKind::Unsigned:
            out = static_cast<double>(n.unsigned_value);
            return true;
        case JsonKind::Signed:
            out = static_cast<double>(n.signed_value);
            return true;
        case JsonKind::Float:
            out = n.float_value;
            return true;
        default:
            return false;
        }
    }

    // An integer written without fraction or exponent, within T's range.
    template <class T>
    requires std::is_integral_v<T>
    bool read(std::size_t i, T& out) const {
        const JsonNode& n = at(i);
        // The comparison works on the mathematical values, whatever the signedness of the two
        // types. For a 32-bit signed target 2147483647 passes and 2147483648 fails instead of
        // wrapping to a negative number.
        if (n.kind == JsonKind::Unsigned &&
            std::cmp_less_equal(n.unsigned_value, std::numeric_limits<T>::max())) {
            out = static_cast<T>(n.unsigned_value);
            return true;
        }
        // Covers negative numbers: -1 fits an int32 field such as a member's order, but is out of
        // range for a uint32 one such as a diagnostic's frame.
        if (n.kind == JsonKind::Signed && std::in_range<T>(n.signed_value)) {
            out = static_cast<T>(n.signed_value);
            return true;
        }
        return false;
    }

    // Takes a node of whatever kind, null included, so it never makes a shape fail. Inside an
    // optional, null has already been turned into absent before this is reached.
    bool read(std::size_t i, base::JsonValue& out) const {
        out.value = json_value(tree_, i);
        return true;
    }

    // Null is absent; anything else must read as the value.
    template <class T> bool read(std::size_t i, std::optional<T>& out) const {
        if (is_null(i)) {
            out.reset();
            return true;
        }
        // The value must exist before it can be read into. If the read then fails, the optional
        // stays engaged with a partial value, which goes away with the spoiled record. An empty
        // array read into an optional list gives an engaged, empty list, unlike null, which gives
        // none.
        out.emplace();
        return read(i, *out);
    }

    template <class T> bool read(std::size_t i, std::vector<T>& out) const {
        if (at(i).kind != JsonKind::Array) {
            return false;
        }
        out.clear();
        out.reserve(at(i).children);
        // Elements are visited by stepping from sibling to sibling, so nodes nested inside an
        // element are passed over. The array's end index bounds the walk.
        for (std::size_t c = tree_.first_child(i); c < at(i).end; c = tree_.next_sibling(c)) {
            // One bad element spoils the whole list: [1.5, null] is not a list of floats, because
            // null is no number and the element type is not optional.
            if (!read(c, out.emplace_back())) {
                return false;
            }
        }
        return true;
    }

    // A written form, its index in declaration order, or {"form": null}.
    template <class E, std::size_t N>
    bool read_enum(std::size_t i, const std::array<std::string_view, N>& forms, E& out) const {
        const JsonNode& n = at(i);
        // N stands for "no such form". A branch that finds nothing leaves it or sets it again, so
        // the single range check below refuses them all. With the severity forms (N = 3),
        // "warning" gives 1, the number 2 gives Error, and 3 is refused.
        std::size_t index = N;
        if (n.kind == JsonKind::String) {
            index = find(forms, tree_.text(n));
        } else if (n.kind == JsonKind::Unsigned || n.kind == JsonKind::Signed) {
            std::size_t value = 0;
            // Reading as size_t keeps negative indexes out: -1 fails here and index stays N.
            if (read(i, value)) {
                index = value;
            }
        } else if (n.kind == JsonKind::Object && n.children == 1 && is_null(i + 1)) {
            index = find(forms, tree_.key(at(i + 1)));
        }
        if (index >= N) {
            return false;
        }
        // Holds only while the enumerators count up from 0 in the same order as the forms, as
        // DiagnosticSeverity and kSeverityForms do.
        out = static_cast<E>(index);
        return true;
    }

    // Being more specialised, this overload wins for optional enumerations. A null is absent here
    // but a fault for a plain enumeration: "role": null is fine in a package member, whose role is
    // optional, and spoils a PluginDescribe, whose role is not.
    template <class E, std::size_t N>
    bool read_enum(std::size_t i, const std::array<std::string_view, N>& forms, std::optional<E>& out) const {
        if (is_null(i)) {
            out.reset();
            return true;
        }
        out.emplace();
        return read_enum(i, forms, *out);
    }

    // A record: an object (fields by key in document order, unknown keys
    // skipped, a field met twice is a fault) or an array (fields by
    // position, up to the last required one at least, no more than all).
    template <class F>
    bool read_record(std::size_t i, std::span<const ResponseField> fields, F&& read_field) const {
        const JsonNode& n = at(i);
        if (n.kind == JsonKind::Object) {
            // Bit f is set once fields[f] has been met. The mask has 32 bits, so a table may hold
            // at most 32 fields; the longest one here, for PluginControl, has 13.
            std::uint32_t seen = 0;
            for (std::size_t c = tree_.first_child(i); c < n.end; c = tree_.next_sibling(c)) {
                const std::string_view key = tree_.key(at(c));
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    // A name and its alias share one bit, so an object with both
                    // "boundaryOffset100ns" and "boundaryOffset" counts as naming the field twice.
                    // The test for an empty alias matters: without it the key "" would match the
                    // first field that has no alias.
                    if (fields[f].name == key || (!fields[f].alias.empty() && fields[f].alias == key)) {
                        if (seen & (1u << f)) {
                            return false;
                        }
                        seen |= 1u << f;
                        if (!read_field(f, c)) {
                            return false;
                        }
                        break;
                    }
                }
            }
            // A missing optional field is no fault; its target simply keeps the value it had.
            // Since records start out default-initialised, a describe reply without
            // "preservesUnvoiced" keeps true and one without "role" keeps Hook.
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (fields[f].required && !(seen & (1u << f))) {
                    return false;
                }
            }
            return true;
        }
        if (n.kind == JsonKind::Array) {
            // An array cannot leave out a field in the middle, so the least length is the position
            // of the last required field plus one. For PluginDiagnostic the last required field is
            // "message" at index 2, so arrays of 3 to 6 elements pass. For PluginControl it is
            // "cacheScope" at index 9, which asks for 10 to 13.
            std::size_t needed = 0;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (fields[f].required) {
                    needed = f + 1;
                }
            }
            if (n.children < needed || n.children > fields.size()) {
                return false;
            }
            std::size_t f = 0;
            for (std::size_t c = tree_.first_child(i); c < n.end; c = tree_.next_sibling(c)) {
                // The length check above keeps f within the table. Elements given for optional
                // fields still have to read: null does for an optional target, but not for a list.
                if (!read_field(f++, c)) {
                    return false;
                }
            }
            return true;
        }
        return false;
    }

    bool read(std::size_t i, PluginControlChoice& out) const {
        static constexpr ResponseField kFields[] = {{"value", true}, {"label", true}};
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            return f == 0 ? read(v, out.value) : read(v, out.label);
        });
    }

    bool read(std::size_t i, PluginControl& out) const {
        static constexpr ResponseField kFields[] = {
            {"key", true}, {"label", true},   {"type", true}, {"min"},  {"max"},
            {"step"},      {"default", true}, {"choices"},    {"help"}, {"cacheScope", true},
            {"group"},     {"groupIndex"},    {"stages"},
        };
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            switch (f) {
            case 0:
                return read(v, out.key);
            case 1:
                return read(v, out.label);
            case 2:
                return read_enum(v, kControlTypeForms, out.control_type);
            case 3:
                return read(v, out.min);
            case 4:
                return read(v, out.max);
            case 5:
                return read(v, out.step);
            case 6:
                return read(v, out.default_value);
            case 7:
                return read(v, out.choices);
            case 8:
                return read(v, out.help);
            case 9:
                return read_enum(v, kCacheScopeForms, out.cache_scope);
            case 10:
                return read(v, out.group);
            case 11:
                return read(v, out.group_index);
            default:
                return read(v, out.stages);
            }
        });
    }

    bool read(std::size_t i, PluginErrorBody& out) const {
        static constexpr ResponseField kFields[] = {{"code", true}, {"message", true}};
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            return f == 0 ? read(v, out.code) : read(v, out.message);
        });
    }

    // The error body must read in full. A reply whose "error" lacks "code" or "message" is not an
    // error reply, and the remaining shapes are tried on it.
    bool read(std::size_t i, PluginError& out) const {
        static constexpr ResponseField kFields[] = {{"error", true}};
        return read_record(i, kFields, [&](std::size_t, std::size_t v) { return read(v, out.error); });
    }

    // Only "id" has to be there. A missing list stays empty, but a list given as null is a fault,
    // since the lists are not optional as name, role, stage and order are.
    bool read(std::size_t i, PluginMemberDescribe& out) const {
        static constexpr ResponseField kFields[] = {{"id", true}, {"name"}, {"role"},         {"stage"},
                                                    {"order"},    {"ops"},  {"capabilities"}, {"extensions"}};
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            switch (f) {
            case 0:
                return read(v, out.id);
            case 1:
                return read(v, out.name);
            case 2:
                return read_enum(v, kPackageRoleForms, out.role);
            case 3:
                return read_enum(v, kPluginStageForms, out.stage);
            case 4:
                return read(v, out.order);
            case 5:
                return read(v, out.ops);
            case 6:
                return read(v, out.capabilities);
            default:
                return read(v, out.extensions);
            }
        });
    }

    // The four required strings are what sets this shape apart from the others. One faulty entry
    // among the members or controls makes the whole description fail, and the reply moves on to
    // the next shape.
    bool read(std::size_t i, PluginDescribe& out) const {
        static constexpr ResponseField kFields[] = {
            {"protocol", true}, {"id", true}, {"version", true}, {"name", true}, {"role"},
            {"stage"},          {"ops"},      {"capabilities"},  {"members"},    {"preservesUnvoiced"},
            {"controls"},
        };
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            switch (f) {
            case 0:
                return read(v, out.protocol);
            case 1:
                return read(v, out.id);
            case 2:
                return read(v, out.version);
            case 3:
                return read(v, out.name);
            case 4:
                return read_enum(v, kPackageRoleForms, out.role);
            case 5:
                return read_enum(v, kPluginStageForms, out.stage);
            case 6:
                return read(v, out.ops);
            case 7:
                return read(v, out.capabilities);
            case 8:
                return read(v, out.members);
            case 9:
                return read(v, out.preserves_unvoiced);
            default:
                return read(v, out.controls);
            }
        });
    }

    bool read(std::size_t i, PluginDiagnostic& out) const {
        static constexpr ResponseField kFields[] = {{"severity", true}, {"code", true}, {"message", true},
                                                    {"ownerId"},        {"phoneId"},    {"frame"}};
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            switch (f) {
            case 0:
                return read_enum(v, kSeverityForms, out.severity);
            case 1:
                return read(v, out.code);
            case 2:
                return read(v, out.message);
            case 3:
                return read(v, out.owner_id);
            case 4:
                return read(v, out.phone_id);
            default:
                return read(v, out.frame);
            }
        });
    }

    // "f0" and "affectedFrames" together decide for this shape. A reply that also has "phonePlan"
    // is still a post-pitch result, because the unknown key is skipped and this shape is tried
    // before the language one.
    bool read(std::size_t i, PostPitchResult& out) const {
        static constexpr ResponseField kFields[] = {{"f0", true}, {"affectedFrames", true}, {"diagnostics"}};
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            switch (f) {
            case 0:
                return read(v, out.f0);
            case 1:
                return read(v, out.affected_frames);
            default:
                return read(v, out.diagnostics);
            }
        });
    }

    bool read(std::size_t i, TimingEditWire& out) const {
        static constexpr ResponseField kFields[] = {{"phoneId", true},
                                                    {"boundaryOffset100ns", true, "boundaryOffset"}};
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            return f == 0 ? read(v, out.phone_id) : read(v, out.boundary_offset_100ns);
        });
    }

    bool read(std::size_t i, LanguageResult& out) const {
        static constexpr ResponseField kFields[] = {
            {"phonePlan"}, {"engineScore"}, {"timingEdits"}, {"diagnostics"}};
        // Clears both nodes first, so that a key the reply does not name ends up as none.
        if (nodes_ != nullptr) {
            nodes_->phone_plan.reset();
            nodes_->engine_score.reset();
        }
        return read_record(i, kFields, [&](std::size_t f, std::size_t v) {
            switch (f) {
            case 0:
                // Neither way of taking the value can fail, so both parse functions accept the
                // same replies; they differ only in where the value ends up.
                return nodes_ != nullptr ? keep(v, nodes_->phone_plan) : read(v, out.phone_plan);
            case 1:
                return nodes_ != nullptr ? keep(v, nodes_->engine_score) : read(v, out.engine_score);
            case 2:
                return read(v, out.timing_edits);
            default:
                return read(v, out.diagnostics);
            }
        });
    }

private:
    // Exact, case-sensitive comparison: "warning" is found among the severity forms, "Warning" is
    // not. N is returned when nothing matches.
    template <std::size_t N>
    static std::size_t find(const std::array<std::string_view, N>& forms, std::string_view text) {
        for (std::size_t i = 0; i < N; ++i) {
            if (forms[i] == text) {
                return i;
            }
        }
        return N;
    }

    // Any value, left in the tree; null is absent.
    bool keep(std::size_t i, std::optional<std::size_t>& node) const {
        if (is_null(i)) {
            node.reset();
        } else {
            node = i;
        }
        return true;
    }

    const JsonTree& tree_;
    // Null when the language values are to be copied into the response. It points at the caller's
    // object, which is why the const read methods can still write to it.
    ResponseTree* nodes_ = nullptr;
};

// Tries the shape T on the root; the reply when it fits.
template <class T> bool try_shape(const ShapeReader& reader, PluginResponse& out) {
    // A fresh value for each attempt keeps the leftovers of a shape that failed out of the reply;
    // out is touched only on success. Node 0 is the root of the tree.
    T value{};
    if (!reader.read(0, value)) {
        return false;
    }
    out = std::move(value);
    return true;
}

bool contains_post_pitch(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name == "postPitch") {
            return true;
        }
    }
    return false;
}

// The first shape that fits the tree's root, in the order of the variants.
std::expected<PluginResponse, PluginProtocolError> read_shapes(const ShapeReader& reader) {
    PluginResponse response;
    // The chain stops at the first success, and LanguageResult has to stay last. None of its
    // fields is required, so {} and [] fit it, as does an object with none of its keys; tried
    // earlier, it would swallow replies meant for the other shapes.
    if (try_shape<PluginError>(reader, response) || try_shape<PluginDescribe>(reader, response) ||
        try_shape<PostPitchResult>(reader, response) || try_shape<LanguageResult>(reader, response)) {
        return response;
    }
    return std::unexpected(
        PluginProtocolError::response_json("data did not match any variant of untagged enum PluginResponse"));
}

} // namespace

std::expected<PluginResponse, PluginProtocolError> parse_response(std::string_view text) {
    auto tree = read_json_tree(text);
    if (!tree) {
        return std::unexpected(PluginProtocolError::response_json(tree.error().text()));
    }
    return read_shapes(ShapeReader(*tree));
}

std::expected<ResponseTree, PluginProtocolError> parse_response_tree(std::string_view text) {
    auto tree = read_json_tree(text);
    if (!tree) {
        return std::unexpected(PluginProtocolError::response_json(tree.error().text()));
    }
    ResponseTree read;
    // The tree moves to its final place before the reader is built, because the reader keeps a
    // reference to it. The same object also receives the node indexes while the shapes are tried.
    read.tree = std::move(*tree);
    auto response = read_shapes(ShapeReader(read.tree, read));
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    read.response = std::move(*response);
    // The node indexes are handed back only beside a language result; with a reply of another
    // shape both are empty.
    if (!std::holds_alternative<LanguageResult>(read.response)) {
        read.phone_plan.reset();
        read.engine_score.reset();
    }
    // The kept nodes are indexes and not pointers, so they still fit the tree after the result has
    // been moved.
    return read;
}

// Role and stage have no say in the answer, and a member's extensions are not searched. The
// package's own lists come first, and the search ends at the first match.
bool PluginDescribe::offers_post_pitch() const {
    if (contains_post_pitch(ops) || contains_post_pitch(capabilities)) {
        return true;
    }
    for (const PluginMemberDescribe& member : members) {
        if (contains_post_pitch(member.ops) || contains_post_pitch(member.capabilities)) {
            return true;
        }
    }
    return false;
}

} // namespace plugin_protocol
