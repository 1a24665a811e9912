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

// The graph with its random nodes seeded; `seeded` counts them.
std::expected<std::string, Error> seed_graph(std::string_view graph, const std::string& attribute,
                                             int& seeded) {
    auto fields = protobuf_fields(graph);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    std::string out;
    out.reserve(graph.size() + 32);
    for (const ProtobufField& field : *fields) {
        if (!field.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
            out.append(field.whole(graph));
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
            out.append(field.whole(graph));
            continue;
        }
        for (const ProtobufField& f : *node_fields) {
            if (f.is(onnx_field::kNodeAttribute, kWireLengthDelimited) &&
                first_attribute_name_is_seed(f.payload(node))) {
                return std::unexpected(contract_error("cannot override an existing ONNX random-node seed"));
            }
        }
        std::string seeded_node;
        seeded_node.reserve(node.size() + 16);
        seeded_node.append(node);
        append_length_field(seeded_node, onnx_field::kNodeAttribute, attribute);
        append_length_field(out, onnx_field::kGraphNode, seeded_node);
        ++seeded;
    }
    return out;
}

} // namespace

std::expected<std::string, Error> seed_random_nodes(std::string_view model, std::uint32_t seed) {
    auto fields = protobuf_fields(model);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    const std::string attribute = seed_attribute(seed);
    std::string out;
    out.reserve(model.size() + 32);
    int seeded = 0;
    for (const ProtobufField& field : *fields) {
        if (!field.is(onnx_field::kModelGraph, kWireLengthDelimited)) {
            out.append(field.whole(model));
            continue;
        }
        auto graph = seed_graph(field.payload(model), attribute, seeded);
        if (!graph) {
            return std::unexpected(std::move(graph.error()));
        }
        append_length_field(out, onnx_field::kModelGraph, *graph);
    }
    if (seeded == 0) {
        return std::unexpected(contract_error("cannot seed p.bin: no random ONNX node was found"));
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
