#include "engine/onnx/seeded_pitch.h"

#include "engine/logging/process_logging.h"
#include "engine/onnx/protobuf.h"
#include "engine/onnx/session.h"

#include "base/numeric.h"
#include "base/read_file.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <chrono>

namespace engine::onnx {

namespace {

constexpr std::string_view kTarget = "quillstone::onnx";
constexpr std::size_t kSeedAttributeSize = 14;

bool is_random_operation(std::string_view op) {
    return op == "RandomNormal" || op == "RandomUniform" || op == "RandomNormalLike" ||
           op == "RandomUniformLike";
}

Error contract_error(std::string message) {
    return Error{Error::ModelContract{"pitch", std::move(message)}};
}

// The attribute seed = (float)seed: name, f and type FLOAT, 14 bytes.
std::string seed_attribute(std::uint32_t seed) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(seed));
    std::string attribute = "\x0a\x04seed\x15";
    for (int i = 0; i < 4; ++i) {
        attribute += static_cast<char>((bits >> (8 * i)) & 0xff);
    }
    attribute += "\xa0\x01\x01";
    return attribute;
}

// Whether an attribute's first name field is "seed"; an attribute that does
// not scan is skipped.
bool first_attribute_name_is_seed(std::string_view attribute) {
    auto fields = protobuf_fields(attribute);
    if (!fields) {
        return false;
    }
    for (const ProtobufField& f : *fields) {
        if (f.is(onnx_field::kAttributeName, kWireLengthDelimited)) {
            return f.payload(attribute) == "seed";
        }
    }
    return false;
}

std::size_t varint_size(std::size_t value) {
    std::size_t n = 1;
    for (; value >= 0x80; value >>= 7) {
        ++n;
    }
    return n;
}

// Which nodes of a graph get the seed, and the rewritten graph's size, found
// before anything is written so that the graph goes straight into the output.
struct GraphPlan {
    std::vector<bool> seeded; // per graph field
    std::size_t size = 0;
    int count = 0;
};

std::expected<GraphPlan, Error> plan_graph(std::string_view graph, const std::vector<ProtobufField>& fields) {
    GraphPlan plan;
    plan.seeded.assign(fields.size(), false);
    plan.size = graph.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ProtobufField& field = fields[i];
        if (!field.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
            continue;
        }
        const std::string_view node = field.payload(graph);
        auto node_fields = protobuf_fields(node);
        if (!node_fields) {
            return std::unexpected(std::move(node_fields.error()));
        }
        std::optional<std::string_view> op;
        for (const ProtobufField& f : *node_fields) {
            if (f.is(onnx_field::kNodeOpType, kWireLengthDelimited)) {
                op = f.payload(node);
                break;
            }
        }
        if (!op || !is_random_operation(*op)) {
            continue;
        }
        for (const ProtobufField& f : *node_fields) {
            if (f.is(onnx_field::kNodeAttribute, kWireLengthDelimited) &&
                first_attribute_name_is_seed(f.payload(node))) {
                return std::unexpected(contract_error("cannot override an existing ONNX random-node seed"));
            }
        }
        const std::size_t grown = node.size() + 2 + kSeedAttributeSize;
        plan.size += varint_size(grown) + grown - (field.payload_start - field.start) - node.size() + 1;
        plan.seeded[i] = true;
        ++plan.count;
    }
    return plan;
}

void write_graph(std::string& out, std::string_view graph, const std::vector<ProtobufField>& fields,
                 const GraphPlan& plan, const std::string& attribute) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ProtobufField& field = fields[i];
        if (!plan.seeded[i]) {
            out.append(field.whole(graph));
            continue;
        }
        const std::string_view node = field.payload(graph);
        out.push_back(static_cast<char>(onnx_field::kGraphNode * 8 + kWireLengthDelimited));
        append_varint(out, node.size() + 2 + attribute.size());
        out.append(node);
        append_length_field(out, onnx_field::kNodeAttribute, attribute);
    }
}

} // namespace

std::expected<std::string, Error> seed_random_nodes(std::string_view model, std::uint32_t seed) {
    auto fields = protobuf_fields(model);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    // Plan every graph first: the output is then written once, without
    // intermediate copies of a graph.
    std::vector<std::vector<ProtobufField>> graph_fields(fields->size());
    std::vector<GraphPlan> plans(fields->size());
    std::size_t total = 0;
    int seeded = 0;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        const ProtobufField& field = (*fields)[i];
        if (!field.is(onnx_field::kModelGraph, kWireLengthDelimited)) {
            total += field.end - field.start;
            continue;
        }
        auto scanned = protobuf_fields(field.payload(model));
        if (!scanned) {
            return std::unexpected(std::move(scanned.error()));
        }
        graph_fields[i] = std::move(*scanned);
        auto plan = plan_graph(field.payload(model), graph_fields[i]);
        if (!plan) {
            return std::unexpected(std::move(plan.error()));
        }
        total += 1 + varint_size(plan->size) + plan->size;
        seeded += plan->count;
        plans[i] = std::move(*plan);
    }
    if (seeded == 0) {
        return std::unexpected(contract_error("cannot seed p.bin: no random ONNX node was found"));
    }
    const std::string attribute = seed_attribute(seed);
    std::string out;
    out.reserve(total);
    for (std::size_t i = 0; i < fields->size(); ++i) {
        const ProtobufField& field = (*fields)[i];
        if (!field.is(onnx_field::kModelGraph, kWireLengthDelimited)) {
            out.append(field.whole(model));
            continue;
        }
        out.push_back(static_cast<char>(onnx_field::kModelGraph * 8 + kWireLengthDelimited));
        append_varint(out, plans[i].size);
        write_graph(out, field.payload(model), graph_fields[i], plans[i], attribute);
    }
    return out;
}

std::expected<Session, Error> load_seeded_pitch_session(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options) {
    constexpr std::string_view stage = "pitch";
    const ComputeProvider provider = stage_provider(stage, options);
    logging::SpanGuard span(logging::Level::Info, kTarget, "onnx.session_load",
                            {{"stage", stage},
                             {"model_path", logging::Shown{path_text(path)}},
                             {"seed", seed},
                             {"intra_threads", options.threads},
                             {"provider", logging::Debugged{std::string(debug_name(provider))}}});
    const auto start = std::chrono::steady_clock::now();
    logging::emit(logging::Level::Info, kTarget, "seeded ONNX session load started");
    auto bytes = base::read_file(path);
    if (!bytes) {
        return std::unexpected(
            model_load_error(stage, path, fmt::format("read model: {}", bytes.error().message)));
    }
    auto seeded = seed_random_nodes(*bytes, seed);
    if (!seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    auto session_options =
        session_builder(stage, path, options.threads, provider, options.openvino_cache_dir);
    if (!session_options) {
        return std::unexpected(std::move(session_options.error()));
    }
    if (auto applied = apply_session_settings(stage, path, session_options->get(), options.threads);
        !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    OrtSession* raw = nullptr;
    if (OrtStatus* status = ort().CreateSessionFromArray(environment(), seeded->data(), seeded->size(),
                                                         session_options->get(), &raw)) {
        return std::unexpected(model_load_error(stage, path, take_status_message(status)));
    }
    Session session(raw);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    logging::emit(
        logging::Level::Info, kTarget, "seeded ONNX session load completed",
        {{"model_bytes", bytes->size()}, {"elapsed_ms", base::saturating_cast<std::uint64_t>(ms.count())}});
    return session;
}

} // namespace engine::onnx
