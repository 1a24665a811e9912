/*
 * Rewrites an ONNX model's protobuf bytes so that its random nodes carry a fixed seed, and creates
 * pitch sessions from the result. Seeding has two passes: the first scans the model, its graph and
 * the nodes, and records in a `Layout` which bytes to keep and which to add; the second moves the
 * bytes within the same string. Scan and contract errors come out of the first pass, before a byte
 * has moved. Loading reads the file, checks it, seeds it and creates the session; the seeded bytes
 * can be kept and used for a further session without reading or seeding again.
 */
#include "engine/onnx/seeded_pitch.h"
#include "engine/onnx/log_target.h"

#include "engine/onnx/protobuf.h"
#include "engine/onnx/random_nodes.h"
#include "engine/onnx/session.h"
#include "logging/process_logging.h"

#include "base/monotonic_clock.h"
#include "base/read_file.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstring>

namespace engine::onnx {

namespace {

// Saves a reallocation and is no limit: when a model grows by more than this, the resize in
// `seed_random_nodes` still makes the room.
constexpr std::size_t kSeedingSpare = 4096; // 18 bytes and a few per random node

Error contract_error(std::string message) {
    return Error{Error::ModelContract{"pitch", std::move(message)}};
}

// The attribute seed = (float)seed: name, f and type FLOAT, 14 bytes.
std::string seed_attribute(std::uint32_t seed) {
    // A float holds 24 significant bits, so large seeds can coincide: 16777217 becomes 16777216
    // and gives the same attribute as that seed.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(seed));
    std::string attribute = "\x0a\x04seed\x15";
    // Protobuf stores a fixed 32-bit value lowest byte first. Seed 1 is 1.0f, bits 0x3f800000, and
    // is written as 00 00 80 3f. The zero bytes go in as single characters, since a string literal
    // would end at the first of them.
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
            // Field offsets count from the start of the bytes that were scanned, so `payload` must
            // get the same view that `protobuf_fields` got.
            return f.payload(attribute) == "seed";
        }
    }
    return false;
}

// The seeded model as a list of pieces in output order: byte ranges of the
// original model, and new bytes (length prefixes, seed attributes) kept in
// `fresh`. Every piece lands at or after the place its bytes had, so the
// pieces can be laid out in the model's own buffer from the last to the first.
struct Layout {
    struct Piece {
        std::size_t offset = 0; // in the model, or in `fresh`
        std::size_t size = 0;
        bool fresh = false;
    };
    std::vector<Piece> pieces;
    // Pieces refer to this string by offset, not by pointer, so it may reallocate while it grows.
    std::string fresh;
    // Size of the finished model. It must equal the sum of the piece sizes, because the final move
    // counts down from it to find each piece's place.
    std::size_t total = 0;
    int seeded = 0;

    void keep(std::size_t offset, std::size_t size) {
        pieces.push_back({offset, size, false});
        total += size;
    }
    void add(std::string_view bytes) {
        pieces.push_back({fresh.size(), bytes.size(), true});
        fresh.append(bytes);
        total += bytes.size();
    }
    // Writes a tag and a length for bytes that the caller adds next. The tag takes one byte, which
    // holds for field numbers up to 15: field 1 gives 0x0a, while 16 would need a second byte. The
    // length is a varint, so 300 becomes ac 02.
    void add_header(std::uint64_t field, std::size_t length) {
        std::string header(1, static_cast<char>(field * 8 + kWireLengthDelimited));
        append_varint(header, length);
        add(header);
    }
};

// Whether `node` is a random node to seed; fails for one that has a seed.
std::expected<bool, Error> wants_seed(std::string_view node) {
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
    // A node without an operation type is treated like any other that is not random: its bytes are
    // kept as they are.
    if (!op || !is_random_operation(*op)) {
        return false;
    }
    // A seed already in the model is refused rather than replaced. Appending a second one would
    // leave the node with two attributes of the same name.
    for (const ProtobufField& f : *node_fields) {
        if (f.is(onnx_field::kNodeAttribute, kWireLengthDelimited) &&
            first_attribute_name_is_seed(f.payload(node))) {
            return std::unexpected(contract_error("cannot override an existing ONNX random-node seed"));
        }
    }
    return true;
}

// Adds the pieces of one graph (at `base` in the model) and returns its new size.
std::expected<std::size_t, Error> lay_out_graph(Layout& layout, std::string_view model,
                                                const ProtobufField& graph_field,
                                                const std::string& attribute) {
    const std::string_view graph = graph_field.payload(model);
    auto fields = protobuf_fields(graph);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    // The graph's fields are scanned relative to the graph, while pieces need offsets in the whole
    // model; `base` is the difference.
    const std::size_t base = graph_field.payload_start;
    std::size_t size = 0;
    for (const ProtobufField& field : *fields) {
        bool seed = false;
        if (field.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
            auto wanted = wants_seed(field.payload(graph));
            if (!wanted) {
                return std::unexpected(std::move(wanted.error()));
            }
            seed = *wanted;
        }
        // The field's new size is read off as the growth of `total`, so both branches below are
        // measured alike, length prefixes included.
        const std::size_t before = layout.total;
        if (!seed) {
            layout.keep(base + field.start, field.end - field.start);
        } else {
            // The node's old tag and length are dropped, since the length changes, and its payload
            // is kept whole. The attribute can go at the end because protobuf allows a message's
            // fields in any order.
            const std::size_t node_size = field.payload_end - field.payload_start;
            // The 2 is the attribute's own header: one tag byte and one length byte, enough
            // because 14 is below 128. A node of 20 bytes becomes 20 + 2 + 14 = 36; one of 120
            // becomes 136, whose length takes two bytes, 88 01.
            layout.add_header(onnx_field::kGraphNode, node_size + 2 + attribute.size());
            layout.keep(base + field.payload_start, node_size);
            layout.add_header(onnx_field::kNodeAttribute, attribute.size());
            layout.add(attribute);
            ++layout.seeded;
        }
        size += layout.total - before;
    }
    return size;
}

} // namespace

std::expected<void, Error> seed_random_nodes(std::string& model, std::uint32_t seed) {
    auto fields = protobuf_fields(model);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    const std::string attribute = seed_attribute(seed);
    Layout layout;
    for (const ProtobufField& field : *fields) {
        if (!field.is(onnx_field::kModelGraph, kWireLengthDelimited)) {
            layout.keep(field.start, field.end - field.start);
            continue;
        }
        // The graph's tag and length come first but are known only after
        // its pieces: keep their place and fill it in after.
        const std::size_t header_piece = layout.pieces.size();
        // The empty piece has size 0 and leaves `total` alone. It is found again by index, since a
        // reference would dangle once `lay_out_graph` makes the vector grow.
        layout.pieces.emplace_back();
        auto size = lay_out_graph(layout, model, field, attribute);
        if (!size) {
            return std::unexpected(std::move(size.error()));
        }
        std::string header(1, static_cast<char>(onnx_field::kModelGraph * 8 + kWireLengthDelimited));
        append_varint(header, *size);
        // Filled in by hand because `add` would put the header after the graph. Its bytes sit at
        // the end of `fresh`, which is harmless: the order of the output is the order of the
        // pieces. `total` must then be raised here too.
        layout.pieces[header_piece] = {layout.fresh.size(), header.size(), true};
        layout.fresh.append(header);
        layout.total += header.size();
    }
    if (layout.seeded == 0) {
        return std::unexpected(contract_error("cannot seed p.bin: no random ONNX node was found"));
    }
    // Lay the pieces out from the last to the first: each lands at or after
    // its source, so nothing is overwritten before it is moved.
    const std::size_t old_size = model.size();
    // Grown before any move, since the last pieces land beyond the old end. A reallocation does no
    // harm here, as the pieces hold offsets and no view into the old buffer is used again.
    if (layout.total > old_size) {
        model.resize(layout.total);
    }
    std::size_t end = layout.total;
    for (auto it = layout.pieces.rbegin(); it != layout.pieces.rend(); ++it) {
        end -= it->size;
        if (it->fresh) {
            std::memcpy(model.data() + end, layout.fresh.data() + it->offset, it->size);
        } else if (end != it->offset) {
            // Source and target can overlap: a field of 100 bytes behind one seeded node may move
            // up by only 16, so memcpy would not do. A piece already in its place is skipped.
            std::memmove(model.data() + end, model.data() + it->offset, it->size);
        }
    }
    model.resize(layout.total);
    return {};
}

namespace {

std::expected<Session, Error> create_session(const SeededPitchModel& model) {
    constexpr std::string_view stage = "pitch";
    auto session_options =
        session_builder(stage, model.path, model.threads, model.provider, model.openvino_cache_dir);
    if (!session_options) {
        return std::unexpected(std::move(session_options.error()));
    }
    if (auto applied = apply_session_settings(stage, model.path, session_options->get(), model.threads);
        !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    OrtSession* raw = nullptr;
    // The session comes from the bytes in memory because the file on disk has no seeds;
    // `model.path` serves the error messages. A non-null status means failure, and `raw` is used
    // only after success.
    if (OrtStatus* status = ort().CreateSessionFromArray(environment(), model.bytes.data(),
                                                         model.bytes.size(), session_options->get(), &raw)) {
        return std::unexpected(model_load_error(stage, model.path, take_status_message(status)));
    }
    return Session(raw);
}

} // namespace

std::expected<SeededPitchLoad, Error> load_seeded_pitch(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options) {
    constexpr std::string_view stage = "pitch";
    const studio_protocol::InferenceProvider provider = stage_provider(stage, options);
    logging::SpanGuard span(
        logging::Level::Info, kLogTarget, "onnx.session_load",
        {{"stage", stage},
         {"model_path", logging::Shown{path_text(path)}},
         {"seed", seed},
         {"intra_threads", options.threads},
         {"provider", logging::Debugged{std::string(studio_protocol::provider_row(provider).debug_name)}}});
    const auto start = base::MonotonicClock::now();
    logging::emit(logging::Level::Info, kLogTarget, "seeded ONNX session load started");
    // Room for the seed attributes: the model is seeded where it was read.
    auto bytes = base::read_file(path, kModelFileLimit, kSeedingSpare);
    if (!bytes) {
        return std::unexpected(
            model_load_error(stage, path, fmt::format("read model: {}", bytes.error().message)));
    }
    // Runs on the bytes as they were read, before the seed attributes are added.
    if (auto checked = check_random_nodes(stage, *bytes); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Taken before seeding, so the log below gives the size as read. `create_seeded_pitch_session`
    // logs the seeded size under the same name, which is larger.
    const std::size_t model_bytes = bytes->size();
    if (auto seeded = seed_random_nodes(*bytes, seed); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    SeededPitchModel model{.path = path,
                           .bytes = std::move(*bytes),
                           .threads = options.threads,
                           .provider = provider,
                           .openvino_cache_dir = options.openvino_cache_dir};
    // The session is created while `model` still owns the bytes; both are moved into the result
    // afterwards.
    auto session = create_session(model);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    logging::emit(logging::Level::Info, kLogTarget, "seeded ONNX session load completed",
                  {{"model_bytes", model_bytes}, {"elapsed_ms", elapsed_ms(start)}});
    return SeededPitchLoad{.model = std::move(model), .session = std::move(*session)};
}

std::expected<Session, Error> load_seeded_pitch_session(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options) {
    auto loaded = load_seeded_pitch(path, seed, options);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    // The seeded bytes go away with `loaded` here, so a caller that needs another session from
    // them must use `load_seeded_pitch` instead.
    return std::move(loaded->session);
}

std::expected<Session, Error> create_seeded_pitch_session(const SeededPitchModel& model) {
    const auto start = base::MonotonicClock::now();
    auto session = create_session(model);
    // Only a success is logged here; a failure goes back to the caller with the stage and path in
    // its error.
    if (session) {
        logging::emit(
            logging::Level::Debug, kLogTarget, "seeded ONNX session made afresh",
            {{"stage", "pitch"}, {"model_bytes", model.bytes.size()}, {"elapsed_ms", elapsed_ms(start)}});
    }
    return session;
}

} // namespace engine::onnx
