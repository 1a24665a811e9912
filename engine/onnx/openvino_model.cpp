#include "engine/onnx/openvino_model.h"

#include "base/file_operations.h"
#include "engine/onnx/byte_pieces.h"
#include "engine/onnx/protobuf.h"
#include "engine/onnx/session.h"

#include "base/atomic_file.h"
#include "base/io_error.h"
#include "base/mapped_file.h"
#include "base/read_file.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unordered_set>

namespace engine::onnx {

namespace {

constexpr std::string_view kOutputAxes = "quillstone.openvino.vocoder_output_axes";
constexpr std::string_view kPatcher = "openvino-patcher";

bool specialised_file(std::string_view file_name) {
    return file_name == "p.bin" || file_name == "s.bin" || file_name == "v.bin";
}

Error patcher_contract(std::string message) {
    return Error{Error::ModelContract{kPatcher, std::move(message)}};
}

// What the copy was made from: the source's size and modification time,
// kept in a small file beside the copy.
std::string source_stamp(const struct stat& st) {
    return fmt::format("size {} mtime {}.{:09}\n", st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// A stamp is one short line; anything longer is no stamp of ours.
constexpr base::FileLimit kStampLimit{4096, "an OpenVINO copy's stamp"};

std::filesystem::path stamp_path(const std::filesystem::path& copy) {
    std::filesystem::path stamp = copy;
    stamp += ".source";
    return stamp;
}

// The payload of the first field `number` of wire type 2.
std::optional<ProtobufField> first_field(std::span<const ProtobufField> fields, std::uint64_t number) {
    for (const ProtobufField& field : fields) {
        if (field.is(number, kWireLengthDelimited)) {
            return field;
        }
    }
    return std::nullopt;
}

// Whether the copy at `path` reads, scans, and passes its file's test.
bool copy_passes(const std::filesystem::path& path, std::string_view file_name) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // Mapped, not read: the test looks at the nodes, a few pages of a copy
    // whose weights make up the rest of its 64 MB.
    const auto mapped = base::map_file(path, kModelFileLimit);
    if (!mapped) {
        return false;
    }
    const std::string_view bytes = mapped->bytes();
    auto fields = protobuf_fields(bytes);
    if (!fields) {
        return false;
    }
    const auto graph = first_field(*fields, onnx_field::kModelGraph);
    if (!graph) {
        return false;
    }
    if (file_name == "v.bin") {
        return vocoder_graph_is_specialized(graph->payload(bytes));
    }
    return !graph_has_operation(graph->payload(bytes), "If");
}

// "[1.0, 2.0, 2.0]": shortest decimals, whole numbers with ".0".
std::string scales_text(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i == 0 ? "" : ", ";
        const float v = values[i];
        if (std::isnan(v)) {
            out += "NaN";
        } else if (std::isinf(v)) {
            out += v < 0 ? "-inf" : "inf";
        } else {
            std::array<char, 64> buffer{};
            const auto result =
                std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed);
            const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
            out += text;
            if (text.find('.') == std::string_view::npos) {
                out += ".0";
            }
        }
    }
    return out + "]";
}

// The rewritten graph and model are kept as pieces: every untouched field
// is a range of the source model, only new and changed fields are bytes of
// their own.
void append_node(BytePieces& graph, std::string_view node) {
    std::string field;
    append_length_field(field, onnx_field::kGraphNode, node);
    graph.append(field);
}

// A length-delimited field whose payload stays where it is.
void append_field_view(BytePieces& out, std::uint8_t number, std::string_view payload) {
    std::string header;
    append_length_header(header, number, payload.size());
    out.append(header);
    out.append_view(payload);
}

// The If node replaced by the first node of its then branch, or nothing
// when it has no usable branch. Branch initializers go to `set_aside`.
std::expected<std::optional<std::string>, Error> fold_if(std::string_view node,
                                                         std::span<const ProtobufField> node_fields,
                                                         std::vector<std::string_view>& set_aside) {
    std::vector<std::string_view> outputs;
    std::optional<std::string_view> name;
    std::optional<std::string_view> branch;
    for (const ProtobufField& field : node_fields) {
        if (field.is(onnx_field::kNodeOutput, kWireLengthDelimited)) {
            outputs.push_back(field.payload(node));
        } else if (field.is(onnx_field::kNodeName, kWireLengthDelimited) && !name) {
            name = field.payload(node);
        }
    }
    for (const ProtobufField& field : node_fields) {
        if (!field.is(onnx_field::kNodeAttribute, kWireLengthDelimited)) {
            continue;
        }
        const std::string_view attribute = field.payload(node);
        auto attribute_fields = protobuf_fields(attribute);
        if (!attribute_fields) {
            continue; // an attribute that does not scan is skipped
        }
        const auto attribute_name = first_field(*attribute_fields, onnx_field::kAttributeName);
        if (!attribute_name || attribute_name->payload(attribute) != "then_branch") {
            continue;
        }
        if (const auto graph = first_field(*attribute_fields, onnx_field::kAttributeGraph)) {
            branch = graph->payload(attribute);
        }
        break;
    }
    if (!branch) {
        return std::nullopt;
    }
    auto branch_fields = protobuf_fields(*branch);
    if (!branch_fields) {
        return std::unexpected(std::move(branch_fields.error()));
    }
    const auto first_node = first_field(*branch_fields, onnx_field::kGraphNode);
    if (!first_node) {
        return std::nullopt;
    }
    for (const ProtobufField& field : *branch_fields) {
        if (field.is(onnx_field::kGraphInitializer, kWireLengthDelimited)) {
            set_aside.push_back(field.payload(*branch));
        }
    }
    const std::string_view inner = first_node->payload(*branch);
    auto inner_fields = protobuf_fields(inner);
    if (!inner_fields) {
        return std::unexpected(std::move(inner_fields.error()));
    }
    std::string folded;
    folded.reserve(inner.size() + 64);
    for (const ProtobufField& field : *inner_fields) {
        if (field.number != onnx_field::kNodeOutput && field.number != onnx_field::kNodeName) {
            folded.append(field.whole(inner));
        }
    }
    for (const std::string_view output : outputs) {
        append_length_field(folded, onnx_field::kNodeOutput, output);
    }
    const std::string folded_name = base::utf8_lossy(name.value_or("If")) + "/openvino_batch_one";
    append_length_field(folded, onnx_field::kNodeName, folded_name);
    return folded;
}

std::expected<BytePieces, Error> batch_one_graph(std::string_view graph) {
    auto fields = protobuf_fields(graph);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    BytePieces out;
    std::vector<std::string_view> set_aside;
    // Whether a node written to the new graph has operation "If": a copied
    // node without a usable branch, or a folded one whose branch began with
    // one. The new graph's nodes are exactly those written here.
    bool left_if = false;
    for (const ProtobufField& field : *fields) {
        if (!field.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
            out.append_view(field.whole(graph));
            continue;
        }
        const std::string_view node = field.payload(graph);
        auto node_fields = protobuf_fields(node);
        if (!node_fields) {
            return std::unexpected(std::move(node_fields.error()));
        }
        bool is_if = false;
        for (const ProtobufField& f : *node_fields) {
            is_if = is_if || (f.is(onnx_field::kNodeOpType, kWireLengthDelimited) && f.payload(node) == "If");
        }
        if (!is_if) {
            out.append_view(field.whole(graph));
            continue;
        }
        auto folded = fold_if(node, *node_fields, set_aside);
        if (!folded) {
            return std::unexpected(std::move(folded.error()));
        }
        if (*folded) {
            left_if = left_if || node_operation(**folded) == "If";
            append_node(out, **folded);
        } else {
            left_if = left_if || node_operation(node) == "If";
            out.append_view(field.whole(graph));
        }
    }
    for (const std::string_view initializer : set_aside) {
        append_field_view(out, onnx_field::kGraphInitializer, initializer);
    }
    if (left_if) {
        return std::unexpected(patcher_contract("batch-one specialization left an unsupported If node"));
    }
    return out;
}

// The FLOAT initializer `name` of dims [4] holding 1, 1, 1 and `scale`.
std::string lifted_scales(std::string_view name, float scale) {
    std::string tensor = "\x08\x04\x10\x01";
    std::string raw;
    for (const float v : {1.0f, 1.0f, 1.0f, scale}) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            raw += static_cast<char>((bits >> (8 * i)) & 0xff);
        }
    }
    append_length_field(tensor, 9, raw);
    append_length_field(tensor, onnx_field::kTensorName, name);
    return tensor;
}

bool contains(std::span<const std::string> names, std::string_view name) {
    for (const std::string& existing : names) {
        if (existing == name) {
            return true;
        }
    }
    return false;
}

std::expected<BytePieces, Error> vocoder_graph(std::string_view graph) {
    auto fields = protobuf_fields(graph);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    std::vector<std::string> names;
    for (const ProtobufField& field : *fields) {
        if (field.is(onnx_field::kGraphInitializer, kWireLengthDelimited)) {
            if (const auto name = tensor_name(field.payload(graph))) {
                names.emplace_back(*name);
            }
        }
    }
    std::vector<std::string> added;
    BytePieces out;
    bool output_squeeze = false;
    int lifted = 0;
    for (const ProtobufField& field : *fields) {
        if (!field.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
            out.append_view(field.whole(graph));
            continue;
        }
        const std::string_view node = field.payload(graph);
        const std::optional<std::string_view> op = node_operation(node);
        const std::vector<std::string_view> inputs = node_inputs(node);
        const std::vector<std::string_view> outputs = node_outputs(node);
        if (op == "Squeeze" && std::find(outputs.begin(), outputs.end(), "output") != outputs.end()) {
            output_squeeze = true;
            if (inputs.size() != 1) {
                out.append_view(field.whole(graph));
                continue;
            }
            const std::array<std::string_view, 2> axes_inputs{inputs[0], kOutputAxes};
            auto rewritten = replace_node_inputs(node, axes_inputs);
            if (!rewritten) {
                return std::unexpected(std::move(rewritten.error()));
            }
            const std::array<std::int64_t, 2> axes{0, 1};
            add_initializer(added, names, kOutputAxes, axes);
            append_node(out, *rewritten);
            continue;
        }
        const bool linear_resize = op == "Resize" && node_attribute_string(node, "mode") == "linear" &&
                                   inputs.size() > 2 && !inputs[2].empty();
        const std::optional<std::string_view> scales_tensor =
            linear_resize ? find_initializer(*fields, graph, inputs[2]) : std::nullopt;
        if (!scales_tensor) {
            out.append_view(field.whole(graph));
            continue;
        }
        auto scales = tensor_float_values(*scales_tensor);
        if (!scales) {
            return std::unexpected(std::move(scales.error()));
        }
        if (scales->size() == 4) {
            out.append_view(field.whole(graph));
            continue;
        }
        if (scales->size() != 3 || (*scales)[0] != 1.0f || (*scales)[1] != 1.0f ||
            !std::isfinite((*scales)[2]) || !((*scales)[2] > 0.0f)) {
            const std::string node_label = base::utf8_lossy(node_name(node).value_or("Resize"));
            return std::unexpected(patcher_contract(fmt::format(
                "cannot safely lift linear Resize `{}` with scales {}", node_label, scales_text(*scales))));
        }
        if (outputs.empty()) {
            return std::unexpected(patcher_contract("linear Resize node has no output"));
        }
        const std::string axes_name = fmt::format("quillstone.openvino.vocoder_resize_axes_{}", lifted);
        const std::string scales_name = fmt::format("quillstone.openvino.vocoder_resize_scales_{}", lifted);
        const std::string input_name = fmt::format("quillstone.openvino.vocoder_resize_input_{}", lifted);
        const std::string output_name = fmt::format("quillstone.openvino.vocoder_resize_output_{}", lifted);
        ++lifted;
        append_node(out, build_node("Unsqueeze", input_name, inputs[0], axes_name, input_name));
        auto node_fields = protobuf_fields(node);
        if (!node_fields) {
            return std::unexpected(std::move(node_fields.error()));
        }
        std::string resize;
        resize.reserve(node.size() + 128);
        for (const ProtobufField& f : *node_fields) {
            if (f.number != onnx_field::kNodeInput && f.number != onnx_field::kNodeOutput) {
                resize.append(f.whole(node));
            }
        }
        for (const std::string_view input :
             {std::string_view(input_name), inputs[1], std::string_view(scales_name)}) {
            append_length_field(resize, onnx_field::kNodeInput, input);
        }
        append_length_field(resize, onnx_field::kNodeOutput, output_name);
        append_node(out, resize);
        append_node(out, build_node("Squeeze", output_name + "/squeeze", output_name, axes_name, outputs[0]));
        const std::array<std::int64_t, 1> axis{2};
        add_initializer(added, names, axes_name, axis);
        if (!contains(names, scales_name)) {
            added.push_back(lifted_scales(scales_name, (*scales)[2]));
            names.push_back(scales_name);
        }
    }
    if (!output_squeeze) {
        return std::unexpected(patcher_contract("vocoder output is not produced by a Squeeze node"));
    }
    std::string initializers;
    for (const std::string& initializer : added) {
        append_length_field(initializers, onnx_field::kGraphInitializer, initializer);
    }
    out.append(initializers);
    return out;
}

} // namespace

namespace {

// The specialised model as pieces of `model` and new bytes.
std::expected<BytePieces, Error> specialized_model(std::string_view model, std::string_view file_name) {
    BytePieces out;
    if (!specialised_file(file_name)) {
        out.append_view(model);
        return out;
    }
    auto fields = protobuf_fields(model);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    const auto graph_field = first_field(*fields, onnx_field::kModelGraph);
    if (!graph_field) {
        return std::unexpected(invalid_protobuf());
    }
    const std::string_view graph = graph_field->payload(model);
    auto rewritten = file_name == "v.bin" ? vocoder_graph(graph) : batch_one_graph(graph);
    if (!rewritten) {
        return std::unexpected(std::move(rewritten.error()));
    }
    for (const ProtobufField& field : *fields) {
        if (field.start == graph_field->start) {
            std::string header;
            append_length_header(header, onnx_field::kModelGraph, rewritten->size());
            out.append(header);
            out.append(std::move(*rewritten));
        } else {
            out.append_view(field.whole(model));
        }
    }
    return out;
}

} // namespace

std::expected<std::string, Error> specialized_model_bytes(std::string_view model,
                                                          std::string_view file_name) {
    auto pieces = specialized_model(model, file_name);
    if (!pieces) {
        return std::unexpected(std::move(pieces.error()));
    }
    return pieces->joined();
}

std::expected<void, Error> specialize_openvino_model(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination,
                                                     std::string_view file_name) {
    // The source is mapped, not read into a buffer: its pages are those of the
    // kernel's cache, where a model that was loaded before is already, and
    // no fresh memory of the model's size is written. A model is replaced in
    // its folder by a rename, never rewritten in place, so the mapping keeps
    // the file as it was when opened (see base/mapped_file.h).
    const auto mapped = base::map_file(source, kModelFileLimit);
    if (!mapped) {
        return std::unexpected(
            model_load_error(kPatcher, source, fmt::format("read source model: {}", mapped.error().message)));
    }
    // The copy is the source's bytes with the rewritten fields between them,
    // written straight from the mapping: no copy of the model is made in
    // memory.
    auto model = specialized_model(mapped->bytes(), file_name);
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    const std::filesystem::path parent = destination.parent_path();
    if (!parent.empty()) {
        if (auto made = base::make_folders(parent); !made) {
            return std::unexpected(model_load_error(
                kPatcher, parent, fmt::format("create directory: {}", made.error().message)));
        }
    }
    // Written beside the destination, flushed to disk and renamed onto it: a
    // reader in another process sees the old copy or the new one, never a
    // part, and so does the next load after a crash. Unflushed, the rename
    // could reach the disk before all of the data, and a copy that lost some
    // of its weights would still pass its test, which reads only the nodes.
    // The helper flushes the folder too, so that the copy's new name is on
    // disk before anything written after it vouches for it.
    const auto write_failed = [&](const base::IoError& error) {
        return std::unexpected(model_load_error(kPatcher, destination,
                                                fmt::format("write specialized model: {}", error.message)));
    };
    if (auto written = base::write_file_atomically(destination, model->pieces()); !written) {
        return write_failed(written.error());
    }
    return {};
}

bool vocoder_graph_is_specialized(std::string_view graph) {
    auto fields = protobuf_fields(graph);
    if (!fields) {
        return false;
    }
    std::unordered_set<std::string_view> seen;
    bool verdict = false;
    for (const ProtobufField& field : *fields) {
        if (!field.is(onnx_field::kGraphNode, kWireLengthDelimited)) {
            continue;
        }
        const std::string_view node = field.payload(graph);
        const std::vector<std::string_view> outputs = node_outputs(node);
        for (const std::string_view output : outputs) {
            if (!seen.insert(output).second) {
                return false;
            }
        }
        const std::optional<std::string_view> op = node_operation(node);
        const std::vector<std::string_view> inputs = node_inputs(node);
        if (op == "Squeeze" && std::find(outputs.begin(), outputs.end(), "output") != outputs.end()) {
            verdict = inputs.size() == 2 && inputs[1] == kOutputAxes;
        }
        if (op == "Resize" && node_attribute_string(node, "mode") == "linear" && inputs.size() > 2 &&
            !inputs[2].empty()) {
            if (const auto scales = find_initializer(*fields, graph, inputs[2])) {
                const auto as_int64 = tensor_int64_values(*scales);
                const auto as_float = tensor_float_values(*scales);
                if ((as_int64 && as_int64->size() == 3) || (!as_int64 && as_float && as_float->size() == 3)) {
                    return false;
                }
            }
        }
    }
    return verdict;
}

std::expected<std::filesystem::path, Error> model_path(const std::filesystem::path& model_dir,
                                                       std::string_view stage, std::string_view file_name,
                                                       studio_protocol::InferenceProvider provider) {
    if (studio_protocol::provider_row(provider).runtime != studio_protocol::RuntimeProvider::OpenVino ||
        !specialised_file(file_name)) {
        return model_dir / file_name;
    }
    const std::filesystem::path source = model_dir / file_name;
    const std::filesystem::path copy = model_dir / "openvino" / file_name;
    const auto failed = [&](std::string detail) {
        return model_load_error(
            stage, copy,
            fmt::format("OpenVINO requires the specialized {}; auto-specializing from {} failed{}", file_name,
                        path_text(model_dir), detail));
    };
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(failed(""));
    }
    // A copy counts only when made from the source as it is now: one left
    // from a replaced source would run the old network.
    const std::string stamp = source_stamp(st);
    const std::filesystem::path stamp_file = stamp_path(copy);
    const auto kept = base::read_file(stamp_file, kStampLimit);
    if (kept && *kept == stamp && copy_passes(copy, file_name)) {
        return copy;
    }
    if (auto made = specialize_openvino_model(source, copy, file_name); !made) {
        return std::unexpected(failed(": " + made.error().message()));
    }
    // The copy is on disk under its name by now. A stamp lost to a crash only
    // means the copy is made once more, so it is not flushed.
    base::AtomicWriteOptions write_options;
    write_options.sync = false;
    if (auto written = base::write_file_atomically(stamp_file, stamp, write_options); !written) {
        return std::unexpected(failed(fmt::format(
            ": {}", model_load_error(kPatcher, stamp_file,
                                     fmt::format("write specialized model: {}", written.error().message))
                        .message())));
    }
    return copy;
}

} // namespace engine::onnx
