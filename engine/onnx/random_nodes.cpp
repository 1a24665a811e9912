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
constexpr std::uint64_t kFunctionNode = 7;   // FunctionProto.node
constexpr std::uint64_t kNodeDomain = 7;     // NodeProto.domain
constexpr std::uint64_t kAttributeFloat = 2; // AttributeProto.f
constexpr std::uint64_t kAttributeGraphs = 11;
constexpr std::uint64_t kAttributeReference = 21; // AttributeProto.ref_attr_name
constexpr std::uint8_t kWireGroupStart = 3;
constexpr std::uint8_t kWireGroupEnd = 4;

// Subgraphs nest far less deep in any real model; a deeper one is refused
// rather than walked without bound.
constexpr int kMostGraphDepth = 64;
constexpr std::size_t kShownNameBytes = 64;

struct Field {
    std::uint64_t number = 0;
    std::uint8_t wire = 0;
    std::string_view payload; // length-delimited fields
    std::uint32_t fixed32 = 0;
};

// Calls `visit` with each field of `message`, as a protobuf parser reads
// them (groups, which parsers skip as unknown fields, are skipped); stops
// early when `visit` returns false. False when the message does not scan:
// then no parser takes it, and the runtime refuses it with its own message.
template <class Visit> bool each_field(std::string_view message, Visit&& visit) {
    std::size_t at = 0;
    int open_groups = 0;
    while (at < message.size()) {
        auto tag = read_varint(message, at);
        if (!tag || (*tag >> 3) == 0) {
            return false;
        }
        Field field;
        field.number = *tag >> 3;
        field.wire = static_cast<std::uint8_t>(*tag & 7);
        std::uint64_t length = 0;
        switch (field.wire) {
        case kWireVarint:
            if (!read_varint(message, at)) {
                return false;
            }
            break;
        case kWireFixed64:
            length = 8;
            break;
        case kWireFixed32:
            length = 4;
            break;
        case kWireLengthDelimited: {
            auto n = read_varint(message, at);
            if (!n) {
                return false;
            }
            length = *n;
            break;
        }
        case kWireGroupStart:
            ++open_groups;
            continue;
        case kWireGroupEnd:
            if (open_groups == 0) {
                return false;
            }
            --open_groups;
            continue;
        default:
            return false;
        }
        if (length > message.size() - at) {
            return false;
        }
        const std::string_view payload = message.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        if (open_groups > 0) {
            continue;
        }
        if (field.wire == kWireLengthDelimited) {
            field.payload = payload;
        } else if (field.wire == kWireFixed32) {
            std::memcpy(&field.fixed32, payload.data(), 4);
        }
        if (!visit(field)) {
            return true;
        }
    }
    return open_groups == 0;
}

// What one attribute of a node says, as far as the check needs it.
struct Attribute {
    std::string_view name;
    std::optional<float> value; // the last `f`; none: protobuf's default, 0
    bool referenced = false;    // bound by a function's caller
    std::vector<std::string_view> graphs;
};

std::optional<Attribute> read_attribute(std::string_view bytes) {
    Attribute attribute;
    const bool scanned = each_field(bytes, [&](const Field& f) {
        if (f.number == onnx_field::kAttributeName && f.wire == kWireLengthDelimited) {
            attribute.name = f.payload;
        } else if (f.number == kAttributeFloat && f.wire == kWireFixed32) {
            attribute.value = std::bit_cast<float>(f.fixed32);
        } else if (f.number == kAttributeReference && f.wire == kWireLengthDelimited) {
            attribute.referenced = true;
        } else if ((f.number == onnx_field::kAttributeGraph || f.number == kAttributeGraphs) &&
                   f.wire == kWireLengthDelimited) {
            attribute.graphs.push_back(f.payload);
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

class Checker {
public:
    explicit Checker(std::string_view stage) : stage_(stage) {}

    void model(std::string_view bytes) {
        scan(bytes, [&](const Field& f) {
            if (f.number == onnx_field::kModelGraph && f.wire == kWireLengthDelimited) {
                graph(f.payload, 1);
            } else if (f.number == kModelFunction && f.wire == kWireLengthDelimited) {
                scan(f.payload, [&](const Field& g) {
                    if (g.number == kFunctionNode && g.wire == kWireLengthDelimited) {
                        node(g.payload, 1);
                    }
                });
            }
        });
    }

    Walk result;

private:
    template <class Visit> void scan(std::string_view bytes, Visit&& visit) {
        const bool scanned = each_field(bytes, [&](const Field& f) {
            visit(f);
            return !result.stop();
        });
        if (!scanned) {
            result.unscannable = true;
        }
    }

    void graph(std::string_view bytes, int depth) {
        if (depth > kMostGraphDepth) {
            refuse(fmt::format("subgraphs nest deeper than {} levels", kMostGraphDepth));
            return;
        }
        scan(bytes, [&](const Field& f) {
            if (f.number == onnx_field::kGraphNode && f.wire == kWireLengthDelimited) {
                node(f.payload, depth);
            }
        });
    }

    void node(std::string_view bytes, int depth) {
        std::string_view op;
        std::string_view domain;
        std::string_view name;
        std::vector<Attribute> attributes;
        scan(bytes, [&](const Field& f) {
            if (f.wire != kWireLengthDelimited) {
                return;
            }
            if (f.number == onnx_field::kNodeOpType) {
                op = f.payload;
            } else if (f.number == kNodeDomain) {
                domain = f.payload;
            } else if (f.number == onnx_field::kNodeName) {
                name = f.payload;
            } else if (f.number == onnx_field::kNodeAttribute) {
                if (auto attribute = read_attribute(f.payload)) {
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
        if (!result.stop() && (domain.empty() || domain == "ai.onnx") && is_random_operation(op)) {
            random_node(op, name, attributes);
        }
    }

    void random_node(std::string_view op, std::string_view name, const std::vector<Attribute>& attributes) {
        const bool normal = op.starts_with("RandomNormal");
        // Every value a node gives for an attribute: a parser keeps one of
        // them, and none may be one the runtime cannot take.
        std::vector<float> scales;
        std::vector<float> lows;
        std::vector<float> highs;
        for (const Attribute& attribute : attributes) {
            std::vector<float>* values = normal && attribute.name == "scale" ? &scales
                                         : !normal && attribute.name == "low"  ? &lows
                                         : !normal && attribute.name == "high" ? &highs
                                                                               : nullptr;
            if (values == nullptr) {
                continue;
            }
            if (attribute.referenced) {
                refuse(fmt::format("the {} node {} takes its {} from the function's caller", op,
                                   shown(name), attribute.name));
                return;
            }
            values->push_back(attribute.value.value_or(0.0f));
        }
        if (normal) {
            for (const float scale : scales) {
                if (!(scale > 0.0f)) {
                    refuse(fmt::format("the {} node {} has scale {}; it must be above 0", op, shown(name),
                                       scale));
                    return;
                }
            }
            return;
        }
        if (lows.empty()) {
            lows.push_back(0.0f);
        }
        if (highs.empty()) {
            highs.push_back(1.0f);
        }
        for (const float low : lows) {
            for (const float high : highs) {
                if (!(low <= high)) {
                    refuse(fmt::format("the {} node {} has low {} and high {}; low must not be above high", op,
                                       shown(name), low, high));
                    return;
                }
            }
        }
    }

    static std::string shown(std::string_view name) {
        if (name.empty()) {
            return "without a name";
        }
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
