/*
 * Reads and writes just enough of the protobuf wire format to inspect and patch an ONNX model held
 * as raw bytes. Decoding goes from varint to field to a flat list of fields for one message level;
 * nested messages are reached by parsing a field's payload again. A field stores offsets, so it
 * makes sense only with the bytes it was read from, and the views returned by the lookups last
 * only as long as that buffer. The writers build new strings and leave their input unchanged.
 */
#include "engine/onnx/protobuf.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <cstring>
#include <limits>

namespace engine::onnx {

namespace {

// The first field `number` of wire type 2 in `message`.
std::optional<std::string_view> first_string(std::string_view message, std::uint64_t number) {
    // The whole message is split before the search, so damage anywhere in it hides even an earlier
    // match. The caller cannot tell that case from an absent field.
    auto fields = protobuf_fields(message);
    if (!fields) {
        return std::nullopt;
    }
    for (const ProtobufField& field : *fields) {
        if (field.is(number, kWireLengthDelimited)) {
            return field.payload(message);
        }
    }
    return std::nullopt;
}

// Every field `number` of wire type 2 in `message`, in order.
std::vector<std::string_view> all_strings(std::string_view message, std::uint64_t number) {
    std::vector<std::string_view> out;
    auto fields = protobuf_fields(message);
    if (!fields) {
        return out;
    }
    for (const ProtobufField& field : *fields) {
        if (field.is(number, kWireLengthDelimited)) {
            out.push_back(field.payload(message));
        }
    }
    return out;
}

// Appends to what `out` already holds, so a value list spread over several fields ends up joined
// in order. The bytes are copied rather than cast because a payload can start at any alignment,
// and the wire order is little-endian, hence the assertion. Six bytes of 4-byte floats are
// refused.
template <class T> std::expected<void, Error> append_fixed(std::vector<T>& out, std::string_view bytes) {
    static_assert(std::endian::native == std::endian::little);
    if (bytes.size() % sizeof(T) != 0) {
        return std::unexpected(invalid_protobuf());
    }
    const std::size_t first = out.size();
    out.resize(first + bytes.size() / sizeof(T));
    std::memcpy(out.data() + first, bytes.data(), bytes.size());
    return {};
}

std::string dims_text(std::span<const std::int64_t> dims) {
    return fmt::format("[{}]", fmt::join(dims, ", "));
}

} // namespace

Error invalid_protobuf() {
    return Error{Error::ModelContract{"pitch", "cannot parse p.bin as a supported ONNX protobuf"}};
}

// Decodes seven bits per byte, lowest group first, and moves `position` past what it read. For AC
// 02 the first byte gives 44 and the second 2 << 7 = 256, together 300. After a failure `position`
// may stand in the middle of the varint.
std::expected<std::uint64_t, Error> read_varint(std::string_view bytes, std::size_t& position) {
    std::uint64_t value = 0;
    // Nine bytes fill bits 0 to 62, so a 64-bit value needs at most ten.
    for (int i = 0; i < 10; ++i) {
        if (position >= bytes.size()) {
            return std::unexpected(invalid_protobuf());
        }
        const auto byte = static_cast<std::uint8_t>(bytes[position++]);
        if (i == 9) {
            // Only bit 63 is left for the tenth byte; a continuation is too long.
            if ((byte & 0x80) != 0) {
                return std::unexpected(invalid_protobuf());
            }
            return value | (static_cast<std::uint64_t>(byte & 0x01) << 63);
        }
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return std::unexpected(invalid_protobuf()); // not reached
}

// `offset` must stand on a tag. On success it moves to the next field, which is how
// protobuf_fields steps through a message.
std::expected<ProtobufField, Error> read_field(std::string_view bytes, std::size_t& offset) {
    ProtobufField field;
    field.start = offset;
    auto tag = read_varint(bytes, offset);
    if (!tag) {
        return std::unexpected(std::move(tag.error()));
    }
    // The low three bits are the wire type and the rest is the field number: 0x0A is field 1 with
    // wire type 2.
    field.number = *tag >> 3;
    field.wire_type = static_cast<std::uint8_t>(*tag & 0x7);
    if (field.number == 0 || field.wire_type > 5) {
        return std::unexpected(invalid_protobuf());
    }
    // For a varint field the payload is the encoded varint itself, which tensor_int64_values
    // decodes again.
    field.payload_start = offset;
    std::uint64_t length = 0;
    switch (field.wire_type) {
    case kWireVarint: {
        if (auto v = read_varint(bytes, offset); !v) {
            return std::unexpected(std::move(v.error()));
        }
        field.payload_end = offset;
        break;
    }
    case kWireFixed64:
        length = 8;
        break;
    case kWireFixed32:
        length = 4;
        break;
    case kWireLengthDelimited: {
        auto n = read_varint(bytes, offset);
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        // Moved past the length prefix so that the payload holds content only; `start` still marks
        // the tag.
        field.payload_start = offset;
        length = *n;
        break;
    }
    default: // a group's start or end: the tag alone
        break;
    }
    if (field.wire_type != kWireVarint) {
        // Compared by subtraction because the length comes from the data and adding it first could
        // wrap around to a small, plausible end.
        if (length > std::numeric_limits<std::size_t>::max() - field.payload_start) {
            return std::unexpected(invalid_protobuf());
        }
        field.payload_end = field.payload_start + static_cast<std::size_t>(length);
    }
    // Catches a field whose declared size runs past the buffer, for every wire type at once.
    if (field.payload_end > bytes.size()) {
        return std::unexpected(invalid_protobuf());
    }
    field.end = field.payload_end;
    offset = field.end;
    return field;
}

std::expected<std::vector<ProtobufField>, Error> protobuf_fields(std::string_view bytes) {
    std::vector<ProtobufField> fields;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto field = read_field(bytes, offset);
        if (!field) {
            return std::unexpected(std::move(field.error()));
        }
        // A group has no length, so its members would look like fields of this message. The whole
        // message is refused instead.
        if (field->wire_type == kWireGroupStart || field->wire_type == kWireGroupEnd) {
            return std::unexpected(invalid_protobuf());
        }
        fields.push_back(*field);
    }
    return fields;
}

// Empty names are kept: ONNX uses them for an omitted optional input, so an index here equals the
// operator's input position.
std::vector<std::string_view> node_inputs(std::string_view node) {
    return all_strings(node, onnx_field::kNodeInput);
}

std::vector<std::string_view> node_outputs(std::string_view node) {
    return all_strings(node, onnx_field::kNodeOutput);
}

std::optional<std::string_view> node_name(std::string_view node) {
    return first_string(node, onnx_field::kNodeName);
}

std::optional<std::string_view> node_operation(std::string_view node) {
    return first_string(node, onnx_field::kNodeOpType);
}

std::optional<std::string_view> tensor_name(std::string_view tensor) {
    return first_string(tensor, onnx_field::kTensorName);
}

std::optional<std::string_view> node_attribute_string(std::string_view node, std::string_view name) {
    for (const std::string_view attribute : all_strings(node, onnx_field::kNodeAttribute)) {
        // An attribute without a readable name compares unequal and is skipped too.
        if (first_string(attribute, onnx_field::kAttributeName) != name) {
            continue;
        }
        // An attribute with the right name but no string value does not end the search.
        if (auto value = first_string(attribute, onnx_field::kAttributeString)) {
            return value;
        }
    }
    return std::nullopt;
}

// Looks at the direct nodes of `graph` only; nodes of subgraphs held in attributes are not
// visited.
bool graph_has_operation(std::string_view graph, std::string_view op) {
    for (const std::string_view node : all_strings(graph, onnx_field::kGraphNode)) {
        if (node_operation(node) == op) {
            return true;
        }
    }
    return false;
}

// `graph_fields` must come from protobuf_fields on this same `graph`, since the offsets are
// applied to it. Taking the list lets a caller split the graph once for many lookups.
std::optional<std::string_view> find_initializer(std::span<const ProtobufField> graph_fields,
                                                 std::string_view graph, std::string_view name) {
    for (const ProtobufField& field : graph_fields) {
        if (field.is(onnx_field::kGraphInitializer, kWireLengthDelimited) &&
            tensor_name(field.payload(graph)) == name) {
            return field.payload(graph);
        }
    }
    return std::nullopt;
}

// Gathers float_data (field 4, packed or one value per field) and raw_data (field 9). The tensor's
// data type is not consulted, so the caller must know that it holds floats; a tensor with neither
// field gives an empty result.
std::expected<std::vector<float>, Error> tensor_float_values(std::string_view tensor) {
    auto fields = protobuf_fields(tensor);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    std::vector<float> values;
    for (const ProtobufField& field : *fields) {
        const bool packed_floats = field.is(4, kWireLengthDelimited) || field.is(4, kWireFixed32);
        if (packed_floats || field.is(9, kWireLengthDelimited)) {
            if (auto added = append_fixed(values, field.payload(tensor)); !added) {
                return std::unexpected(std::move(added.error()));
            }
        }
    }
    return values;
}

std::expected<std::vector<std::int64_t>, Error> tensor_int64_values(std::string_view tensor) {
    auto fields = protobuf_fields(tensor);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    std::vector<std::int64_t> values;
    for (const ProtobufField& field : *fields) {
        if (field.is(7, kWireVarint) || field.is(7, kWireLengthDelimited)) {
            // One varint, or varints packed back to back.
            const std::string_view payload = field.payload(tensor);
            std::size_t position = 0;
            // A single varint passes once; a packed payload such as 80 01 05 yields 128 and then
            // 5.
            while (position < payload.size()) {
                auto v = read_varint(payload, position);
                if (!v) {
                    return std::unexpected(std::move(v.error()));
                }
                values.push_back(static_cast<std::int64_t>(*v));
            }
        } else if (field.is(9, kWireLengthDelimited)) {
            // raw_data holds eight little-endian bytes per value, not varints.
            if (auto added = append_fixed(values, field.payload(tensor)); !added) {
                return std::unexpected(std::move(added.error()));
            }
        }
    }
    return values;
}

// The inverse of read_varint: 300 is written as AC 02, and 0 still takes one byte.
void append_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// The tag is written as one byte, which holds for field numbers up to 15 (15 * 8 + 2 = 122); from
// 16 on the continuation bit would be set. Field 3 with length 5 gives 1A 05.
void append_length_header(std::string& out, std::uint8_t field, std::size_t length) {
    out.push_back(static_cast<char>(field * 8 + kWireLengthDelimited));
    append_varint(out, length);
}

void append_length_field(std::string& out, std::uint8_t field, std::string_view payload) {
    append_length_header(out, field, payload.size());
    out.append(payload);
}

std::string build_node(std::string_view op, std::string_view name, std::string_view input0,
                       std::string_view input1, std::string_view output) {
    std::string node;
    node.reserve(96);
    append_length_field(node, onnx_field::kNodeInput, input0);
    append_length_field(node, onnx_field::kNodeInput, input1);
    append_length_field(node, onnx_field::kNodeOutput, output);
    append_length_field(node, onnx_field::kNodeName, name);
    append_length_field(node, onnx_field::kNodeOpType, op);
    return node;
}

// Copies all other fields byte for byte, so attributes and names survive unchanged, and puts the
// new inputs at the end. That is valid because protobuf fixes the order only among fields of the
// same number.
std::expected<std::string, Error> replace_node_inputs(std::string_view node,
                                                      std::span<const std::string_view> inputs) {
    auto fields = protobuf_fields(node);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    std::string out;
    out.reserve(node.size() + 64);
    for (const ProtobufField& field : *fields) {
        if (field.number != onnx_field::kNodeInput) {
            out.append(field.whole(node));
        }
    }
    for (const std::string_view input : inputs) {
        append_length_field(out, onnx_field::kNodeInput, input);
    }
    return out;
}

// `added` and `names` grow together, one name per tensor. A name already listed is left alone, so
// the first values given for it stay.
void add_initializer(std::vector<std::string>& added, std::vector<std::string>& names, std::string_view name,
                     std::span<const std::int64_t> values) {
    for (const std::string& existing : names) {
        if (existing == name) {
            return;
        }
    }
    std::string tensor;
    tensor.reserve(name.size() + 32);
    tensor += '\x08'; // dims
    // One byte for the only dimension, which is a complete varint up to 127 values. The values {2,
    // 4} give 08 02 10 07 38 02 38 04 before the name.
    tensor += static_cast<char>(values.size());
    tensor += "\x10\x07"; // data_type INT64
    for (const std::int64_t value : values) {
        tensor += '\x38'; // int64_data, one varint each
        append_varint(tensor, static_cast<std::uint64_t>(value));
    }
    append_length_field(tensor, onnx_field::kTensorName, name);
    added.push_back(std::move(tensor));
    names.emplace_back(name);
}

// A negative entry in `expected` accepts any size in that position: [1, -1, 80] matches [1, 250,
// 80] and returns those sizes, but not [1, 250, 79]. The rank must match as well, and a negative
// actual size always fails.
std::expected<std::vector<std::size_t>, Error> exact_shape(std::string_view stage,
                                                           std::span<const std::int64_t> actual,
                                                           std::span<const std::int64_t> expected) {
    const auto mismatch = [&] {
        return std::unexpected(Error{Error::OutputShape{stage, dims_text(expected), dims_text(actual)}});
    };
    if (actual.size() != expected.size()) {
        return mismatch();
    }
    std::vector<std::size_t> sizes;
    sizes.reserve(actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] < 0 || (expected[i] >= 0 && actual[i] != expected[i])) {
            return mismatch();
        }
        sizes.push_back(static_cast<std::size_t>(actual[i]));
    }
    return sizes;
}

} // namespace engine::onnx
