/*
 * Walks a serialized model's bytes in place, looking for random nodes whose parameters the runtime
 * cannot take. The walk goes from the model to its graph and function bodies, from there to each
 * node, and from a node's attributes into subgraphs, which recurse through the same code. One
 * shared result records the first refusal or unscannable message, and every enclosing scan ends
 * once it is set. Names and payloads are views into the model's buffer, so that buffer must
 * outlive the walk.
 */
#include "engine/onnx/random_nodes.h"

#include "engine/onnx/protobuf.h"

#include "base/debug_text.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace engine::onnx {

namespace {

// Field numbers of the ONNX messages this walk reads.
constexpr std::uint64_t kModelFunction = 25; // ModelProto.functions
// A node's domain below has the same number 7; a field number has meaning only inside its own
// message type, so each scan must compare only the constants of the message it reads.
constexpr std::uint64_t kFunctionNode = 7;   // FunctionProto.node
constexpr std::uint64_t kNodeDomain = 7;     // NodeProto.domain
constexpr std::uint64_t kAttributeFloat = 2; // AttributeProto.f
constexpr std::uint64_t kAttributeGraphs = 11;
constexpr std::uint64_t kAttributeReference = 21; // AttributeProto.ref_attr_name

// Subgraphs nest far less deep in any real model; a deeper one is refused
// rather than walked without bound.
constexpr int kMostGraphDepth = 64;
// The limit counts bytes, not characters.
constexpr std::size_t kShownNameBytes = 64;

// Calls `visit` with each field of `message`, as a protobuf parser reads
// them (groups, which parsers skip as unknown fields, are skipped); stops
// early when `visit` returns false. False when the message does not scan:
// then no parser takes it, and the runtime refuses it with its own message.
template <class Visit> bool each_field(std::string_view message, Visit&& visit) {
    std::size_t at = 0;
    // Groups arrive as bare start and end tags with their inner fields in between, so this count
    // tells whether a field lies inside one. Start, field, end takes it 0, 1, 0, and the inner
    // field is not visited.
    int open_groups = 0;
    while (at < message.size()) {
        auto field = read_field(message, at);
        if (!field) {
            return false;
        }
        if (field->wire_type == kWireGroupStart) {
            ++open_groups;
        } else if (field->wire_type == kWireGroupEnd) {
            if (open_groups == 0) {
                return false;
            }
            --open_groups;
        } else if (open_groups == 0 && !visit(*field, field->payload(message))) {
            // An early stop still counts as scanned; the visitor has to keep its own note of why
            // it stopped.
            return true;
        }
    }
    // A message that ends inside an open group does not scan.
    return open_groups == 0;
}

// The float of a fixed32 field's payload.
float fixed32_float(std::string_view payload) {
    std::uint32_t bits = 0;
    // Copied because the payload may lie at any alignment. Four bytes are read without a look at
    // the length, so the caller must have checked the wire type first.
    std::memcpy(&bits, payload.data(), sizeof bits);
    return std::bit_cast<float>(bits);
}

// What one attribute of a node says, as far as the check needs it.
struct Attribute {
    std::string_view name;
    std::optional<float> value; // the last `f`; none: protobuf's default, 0
    bool referenced = false;    // bound by a function's caller
    std::vector<std::string_view> graphs;
};

// A repeated name or value overwrites the earlier one, while graphs from both graph fields
// accumulate. The visitor never stops early, so the last value wins and a malformed tail is still
// noticed.
std::optional<Attribute> read_attribute(std::string_view bytes) {
    Attribute attribute;
    const bool scanned = each_field(bytes, [&](const ProtobufField& f, std::string_view payload) {
        if (f.is(onnx_field::kAttributeName, kWireLengthDelimited)) {
            attribute.name = payload;
        } else if (f.is(kAttributeFloat, kWireFixed32)) {
            attribute.value = fixed32_float(payload);
        } else if (f.is(kAttributeReference, kWireLengthDelimited)) {
            attribute.referenced = true;
        } else if (f.is(onnx_field::kAttributeGraph, kWireLengthDelimited) ||
                   f.is(kAttributeGraphs, kWireLengthDelimited)) {
            attribute.graphs.push_back(payload);
        }
        return true;
    });
    if (!scanned) {
        return std::nullopt;
    }
    return attribute;
}

// The walk's result: go on, a refusal, or bytes no parser takes.
struct Walk {
    std::optional<Error> refused;
    bool unscannable = false;
    bool stop() const { return refused || unscannable; }
};

// Holds the state of one walk. The stage is kept as a view, so its text must outlive the checker.
class Checker {
public:
    explicit Checker(std::string_view stage) : stage_(stage) {}

    void model(std::string_view bytes) {
        scan(bytes, [&](const ProtobufField& f, std::string_view payload) {
            if (f.is(onnx_field::kModelGraph, kWireLengthDelimited)) {
                graph(payload, 1);
            } else if (f.is(kModelFunction, kWireLengthDelimited)) {
                scan(payload, [&](const ProtobufField& g, std::string_view function_node) {
                    if (g.is(kFunctionNode, kWireLengthDelimited)) {
                        // Function bodies start at depth 1 like the main graph, so a subgraph in
                        // either is at depth 2.
                        node(function_node, 1);
                    }
                });
            }
        });
    }

    Walk result;

private:
    // Checks the shared result after every visited field, which is how a stop deep in a subgraph
    // unwinds through all the outer scans.
    template <class Visit> void scan(std::string_view bytes, Visit&& visit) {
        const bool scanned = each_field(bytes, [&](const ProtobufField& f, std::string_view payload) {
            visit(f, payload);
            return !result.stop();
        });
        if (!scanned) {
            result.unscannable = true;
        }
    }

    void graph(std::string_view bytes, int depth) {
        // The main graph is depth 1, so depth 64 is still walked and 65 is refused. This bounds
        // the recursion between graph and node.
        if (depth > kMostGraphDepth) {
            refuse(fmt::format("subgraphs nest deeper than {} levels", kMostGraphDepth));
            return;
        }
        scan(bytes, [&](const ProtobufField& f, std::string_view payload) {
            if (f.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
                node(payload, depth);
            }
        });
    }

    // Collects all fields before judging any, since the operation or domain may come after the
    // attributes in the bytes. Subgraphs are walked first, whatever the node's operation, so a bad
    // node inside one is reported before the node that holds it.
    void node(std::string_view bytes, int depth) {
        std::string_view op;
        std::string_view domain;
        std::string_view name;
        std::vector<Attribute> attributes;
        scan(bytes, [&](const ProtobufField& f, std::string_view payload) {
            if (f.wire_type != kWireLengthDelimited) {
                return;
            }
            if (f.number == onnx_field::kNodeOpType) {
                op = payload;
            } else if (f.number == kNodeDomain) {
                domain = payload;
            } else if (f.number == onnx_field::kNodeName) {
                name = payload;
            } else if (f.number == onnx_field::kNodeAttribute) {
                if (auto attribute = read_attribute(payload)) {
                    attributes.push_back(std::move(*attribute));
                } else {
                    result.unscannable = true;
                }
            }
        });
        for (const Attribute& attribute : attributes) {
            for (const std::string_view subgraph : attribute.graphs) {
                if (result.stop()) {
                    return;
                }
                graph(subgraph, depth + 1);
            }
        }
        // An empty domain and "ai.onnx" both mean the standard operators; an operation of the same
        // name in another domain is left alone.
        if (!result.stop() && (domain.empty() || domain == "ai.onnx") && is_random_operation(op)) {
            random_node(op, name, attributes);
        }
    }

    void random_node(std::string_view op, std::string_view name, const std::vector<Attribute>& attributes) {
        // The prefix also covers the "Like" form. The caller has checked the operation, so
        // whatever is not normal here is uniform.
        const bool normal = op.starts_with("RandomNormal");
        // Every value a node gives for an attribute: a parser keeps one of
        // them, and none may be one the runtime cannot take.
        std::vector<float> scales;
        std::vector<float> lows;
        std::vector<float> highs;
        for (const Attribute& attribute : attributes) {
            std::vector<float>* values = normal && attribute.name == "scale"   ? &scales
                                         : !normal && attribute.name == "low"  ? &lows
                                         : !normal && attribute.name == "high" ? &highs
                                                                               : nullptr;
            if (values == nullptr) {
                continue;
            }
            // The value is known only at each call of the function, so it cannot be checked here
            // and the node is refused.
            if (attribute.referenced) {
                refuse(fmt::format("the {} node {} takes its {} from the function's caller", op, shown(name),
                                   attribute.name));
                return;
            }
            // An attribute present without a float counts as 0, so a bare scale is refused below.
            // An absent attribute adds no entry and gets the operator's default instead.
            values->push_back(attribute.value.value_or(0.0f));
        }
        if (normal) {
            for (const float scale : scales) {
                // Written as a negation so that a NaN, which fails every comparison, is refused
                // too.
                if (!(scale > 0.0f)) {
                    refuse(fmt::format("the {} node {} has scale {}; it must be above 0", op, shown(name),
                                       scale));
                    return;
                }
            }
            return;
        }
        // Defaults stand in only for absent attributes. A node that gives just low 2 is compared
        // with the default high 1 and refused.
        if (lows.empty()) {
            lows.push_back(0.0f);
        }
        if (highs.empty()) {
            highs.push_back(1.0f);
        }
        // Tries every pair, because any low may end up with any high: lows 0 and 3 with high 1
        // fail on the pair 3 and 1.
        for (const float low : lows) {
            for (const float high : highs) {
                if (!(low <= high)) {
                    refuse(fmt::format("the {} node {} has low {} and high {}; low must not be above high",
                                       op, shown(name), low, high));
                    return;
                }
            }
        }
    }

    static std::string shown(std::string_view name) {
        if (name.empty()) {
            return "without a name";
        }
        // The ellipsis is added only when the prefix is shorter than the name, that is, when
        // something was cut.
        const std::string_view prefix = base::utf8_prefix(name, kShownNameBytes);
        return base::quote_debug(prefix) + (prefix.size() < name.size() ? "…" : "");
    }

    void refuse(std::string message) {
        result.refused = Error{Error::ModelContract{stage_, std::move(message)}};
    }

    std::string_view stage_;
};

} // namespace

bool is_random_operation(std::string_view op) {
    return op == "RandomNormal" || op == "RandomUniform" || op == "RandomNormalLike" ||
           op == "RandomUniformLike";
}

std::expected<void, Error> check_random_nodes(std::string_view stage, std::string_view model) {
    Checker checker(stage);
    checker.model(model);
    if (checker.result.refused) {
        return std::unexpected(std::move(*checker.result.refused));
    }
    return {};
}

} // namespace engine::onnx
