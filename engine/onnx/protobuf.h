// A schema-less reader and a small writer of Protocol Buffers messages, for
// rewriting ONNX model files without decoding them into objects.
//
// A scan lists a message's fields as byte offsets into the caller's buffer; a
// rewritten message copies the untouched fields byte for byte, in order, and
// appends the new ones. Every malformed buffer is one and the same error:
// "pitch model contract violation: cannot parse p.bin as a supported ONNX
// protobuf", whichever model the bytes came from.
#pragma once

#include "engine/error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::onnx {

// ONNX field numbers used by the rewriters.
namespace onnx_field {
inline constexpr std::uint64_t kModelGraph = 7;
inline constexpr std::uint64_t kGraphNode = 1;
inline constexpr std::uint64_t kGraphInitializer = 5;
inline constexpr std::uint64_t kNodeInput = 1;
inline constexpr std::uint64_t kNodeOutput = 2;
inline constexpr std::uint64_t kNodeName = 3;
inline constexpr std::uint64_t kNodeOpType = 4;
inline constexpr std::uint64_t kNodeAttribute = 5;
inline constexpr std::uint64_t kAttributeName = 1;
inline constexpr std::uint64_t kAttributeString = 4;
inline constexpr std::uint64_t kAttributeGraph = 6;
inline constexpr std::uint64_t kTensorName = 8;
} // namespace onnx_field

inline constexpr std::uint8_t kWireVarint = 0;
inline constexpr std::uint8_t kWireFixed64 = 1;
inline constexpr std::uint8_t kWireLengthDelimited = 2;
inline constexpr std::uint8_t kWireFixed32 = 5;
// The start and end of a group (a field of a message long out of use, which
// parsers still skip as unknown).
inline constexpr std::uint8_t kWireGroupStart = 3;
inline constexpr std::uint8_t kWireGroupEnd = 4;

// One field of a scanned message; offsets are relative to the scanned buffer.
struct ProtobufField {
    std::size_t start = 0; // the tag's first byte
    std::uint64_t number = 0;
    std::size_t payload_start = 0;
    std::size_t payload_end = 0;
    std::size_t end = 0; // equal to payload_end
    std::uint8_t wire_type = 0;

    std::string_view payload(std::string_view buffer) const {
        return buffer.substr(payload_start, payload_end - payload_start);
    }
    std::string_view whole(std::string_view buffer) const { return buffer.substr(start, end - start); }
    bool is(std::uint64_t field_number, std::uint8_t wire) const {
        return number == field_number && wire_type == wire;
    }
};

// The parse-failure error.
Error invalid_protobuf();

// Decodes the varint at `position` and moves `position` past it.
std::expected<std::uint64_t, Error> read_varint(std::string_view bytes, std::size_t& position);

// The field at `offset`, moving `offset` past it. A group's start or end is
// read as its tag alone (an empty payload).
std::expected<ProtobufField, Error> read_field(std::string_view bytes, std::size_t& offset);

// The fields of one message, in order; an empty buffer has none, a group
// makes the message one this reader does not take.
std::expected<std::vector<ProtobufField>, Error> protobuf_fields(std::string_view bytes);

// Accessors: they never fail; an unscannable message gives the empty result.
std::vector<std::string_view> node_inputs(std::string_view node);
std::vector<std::string_view> node_outputs(std::string_view node);
std::optional<std::string_view> node_name(std::string_view node);
std::optional<std::string_view> node_operation(std::string_view node);
std::optional<std::string_view> tensor_name(std::string_view tensor);
// The string value of the node's first attribute called `name` that has one.
std::optional<std::string_view> node_attribute_string(std::string_view node, std::string_view name);
// Whether a node of the graph itself (not of a subgraph) has operation `op`.
bool graph_has_operation(std::string_view graph, std::string_view op);
// The payload of the graph's first initializer named `name`.
std::optional<std::string_view> find_initializer(std::span<const ProtobufField> graph_fields,
                                                 std::string_view graph, std::string_view name);

// A TensorProto's values: float_data (packed or not) and raw_data as 32-bit
// floats, or int64_data (packed or not) and raw_data as 64-bit integers.
std::expected<std::vector<float>, Error> tensor_float_values(std::string_view tensor);
std::expected<std::vector<std::int64_t>, Error> tensor_int64_values(std::string_view tensor);

// Writer. Field numbers 1 to 15 only: the tag is one byte.
void append_varint(std::string& out, std::uint64_t value);
// The tag and length of a length-delimited field, for a payload written
// after them.
void append_length_header(std::string& out, std::uint8_t field, std::size_t length);
void append_length_field(std::string& out, std::uint8_t field, std::string_view payload);
// A NodeProto: two inputs, one output, a name and an operation, no attributes.
std::string build_node(std::string_view op, std::string_view name, std::string_view input0,
                       std::string_view input1, std::string_view output);
// A copy of `node` whose inputs are `inputs`, placed after its other fields.
std::expected<std::string, Error> replace_node_inputs(std::string_view node,
                                                      std::span<const std::string_view> inputs);
// Appends an INT64 initializer of dims [values.size()] to `added` unless
// `names` already holds `name`; `values` has fewer than 128 entries.
void add_initializer(std::vector<std::string>& added, std::vector<std::string>& names, std::string_view name,
                     std::span<const std::int64_t> values);

// `actual` as sizes when it matches `expected` (a negative expected dimension
// matches any size); otherwise `Error::OutputShape` for `stage`.
std::expected<std::vector<std::size_t>, Error> exact_shape(std::string_view stage,
                                                           std::span<const std::int64_t> actual,
                                                           std::span<const std::int64_t> expected);

} // namespace engine::onnx
