// The schema-less protobuf reader and writer: the wire format's edge cases, the
// ONNX accessors, exact bytes of what the writer builds, and scans of every
// model of the tiny voice checked against `protoc --decode_raw`.
#include "engine/onnx/tests/kit.h"

#include "engine/onnx/protobuf.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace engine::onnx;
using namespace std::string_literals;

// The scanner, the varint reader, the tensor readers and replace_node_inputs are all expected to
// fail with this one complete text. None of them is given a model name or path in these tests, so
// the wording cannot vary with the input.
const std::string kParseError =
    "pitch model contract violation: cannot parse p.bin as a supported ONNX protobuf";

// Folds success and failure into one string so that a table can hold either. A successful scan
// says nothing here about which fields were found; the offsets are checked separately.
std::string scan_error(std::string_view bytes) {
    auto fields = protobuf_fields(bytes);
    return fields ? "ok" : fields.error().message();
}

// Each byte gives seven bits, lowest group first, and its top bit says that another byte follows.
// So ac 02 is 44 + (2 << 7) = 300. Nine bytes cover 63 bits, which leaves room for just one bit in
// a tenth; a tenth byte that asks for an eleventh (0x81) is refused.
TEST(Protobuf, VarintEdges) {
    const struct {
        // The first case needs the s suffix: built from a plain literal, the string would end at
        // the zero byte and be empty, which is the failing last case instead.
        std::string bytes;
        std::optional<std::uint64_t> value; // nothing: the parse error
        // Checked for successful reads only; the zeros in the failing rows are placeholders.
        std::size_t position_after;
    } cases[] = {
        {"\x00"s, 0, 1},
        {"\x7f", 127, 1},
        {"\xac\x02", 300, 2},
        {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 0xffffffffffffffffull, 10},
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 1ull << 63, 10},
        // Only the lowest bit of the tenth byte counts.
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x7f", 1ull << 63, 10},
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x81", std::nullopt, 0},
        {"\x80", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::size_t position = 0;
        auto value = read_varint(c.bytes, position);
        if (c.value) {
            ASSERT_TRUE(value);
            EXPECT_EQ(*value, *c.value);
            EXPECT_EQ(position, c.position_after);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message(), kParseError);
        }
    }
    // A start position already beyond the two bytes has to fail too, not just one that runs off
    // the end while reading.
    std::size_t past_end = 3;
    EXPECT_FALSE(read_varint("\x01\x02", past_end));
}

// A tag is the field number shifted left by three, plus the wire type: 0x0a is field 1 with type
// 2, 0x0d is field 1 with type 5. Types 0, 1, 2 and 5 are accepted, and groups (3 and 4) are
// refused like the undefined 6 and 7. The huge length decodes to 2^63 - 1, so a bounds check must
// cope with a length far beyond the input.
TEST(Protobuf, FieldScanEdges) {
    const struct {
        // Some literals are split after a hex escape because "\x03ab" would be read as one long
        // escape, swallowing the letters.
        std::string bytes;
        const char* outcome;
    } cases[] = {
        {"", "ok"},
        {"\x00"s, kParseError.c_str()}, // field number 0
        {"\x0b", kParseError.c_str()},  // wire type 3
        {"\x0c", kParseError.c_str()},  // wire type 4
        {"\x0e", kParseError.c_str()},  // wire type 6
        {"\x0f", kParseError.c_str()},  // wire type 7
        {"\x0a\x03"
         "ab",
         kParseError.c_str()}, // one byte short
        {"\x0a\x02"
         "ab",
         "ok"},                                    // ends exactly at the end
        {"\x0d\x01\x02\x03", kParseError.c_str()}, // fixed32 short
        {"\x09\x01\x02\x03\x04\x05\x06\x07\x08", "ok"},
        {"\x08\x80", kParseError.c_str()},                                 // varint payload runs out
        {"\x0a\xff\xff\xff\xff\xff\xff\xff\xff\x7f", kParseError.c_str()}, // huge length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(scan_error(c.bytes), c.outcome);
    }
    // Offsets of a varint, a fixed64, a string and a fixed32 field.
    const std::string message = "\x08\x96\x01\x11"
                                "12345678"
                                "\x1a\x02hi\x25"
                                "abcd"s;
    const auto fields = protobuf_fields(message);
    ASSERT_TRUE(fields);
    // Fatal, because the loop below indexes four fields.
    ASSERT_EQ(fields->size(), 4u);
    const std::uint64_t numbers[] = {1, 2, 3, 4};
    const std::uint8_t wires[] = {0, 1, 2, 5};
    const std::size_t starts[] = {0, 3, 12, 16};
    // Half-open ranges. The string field starts at 12, its tag and length take one byte each, so
    // its payload is 14 to 16. The fixed64 field starts at 3 and has only a tag before its
    // payload, 4 to 12.
    const std::size_t payloads[][2] = {{1, 3}, {4, 12}, {14, 16}, {17, 21}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*fields)[i].number, numbers[i]);
        EXPECT_EQ((*fields)[i].wire_type, wires[i]);
        EXPECT_EQ((*fields)[i].start, starts[i]);
        EXPECT_EQ((*fields)[i].payload_start, payloads[i][0]);
        EXPECT_EQ((*fields)[i].payload_end, payloads[i][1]);
        // A field ends where its payload ends, so the next one starts there: the ends 3, 12 and 16
        // are the starts of fields 2, 3 and 4.
        EXPECT_EQ((*fields)[i].end, payloads[i][1]);
    }
}

// Builds the fixtures with the writer under test. WriterBytes compares that writer's output with
// literal bytes, so a fault in it shows there and not only as a confusing accessor failure.
std::string string_field(int number, std::string_view payload) {
    std::string out;
    append_length_field(out, static_cast<std::uint8_t>(number), payload);
    return out;
}

// Without s the attribute has a name but no string value at all, which differs from an empty
// string. The accessor test uses this to put a valueless "mode" ahead of the real one.
std::string attribute(std::string_view name, std::optional<std::string_view> s = std::nullopt) {
    std::string a = string_field(1, name);
    if (s) {
        a += string_field(4, *s);
    }
    return a;
}

TEST(Protobuf, Accessors) {
    const std::string node = string_field(1, "a") + string_field(1, "b") + string_field(2, "y") +
                             string_field(3, "resize") + string_field(3, "second name") +
                             string_field(4, "Resize") + string_field(5, attribute("mode")) +
                             string_field(5, attribute("mode", "linear"));
    EXPECT_EQ(node_inputs(node), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(node_outputs(node), (std::vector<std::string_view>{"y"}));
    // The node holds two name fields, and the first one is returned.
    EXPECT_EQ(node_name(node), "resize");
    EXPECT_EQ(node_operation(node), "Resize");
    // The first "mode" attribute has no string, so the lookup must go on to the second instead of
    // stopping at the first matching name.
    EXPECT_EQ(node_attribute_string(node, "mode"), "linear");
    EXPECT_EQ(node_attribute_string(node, "axes"), std::nullopt);
    EXPECT_EQ(node_operation(""), std::nullopt);
    // Accessors have no error to return: a node that cannot be scanned reads as one without inputs
    // or name, the same as an empty node. Callers that must tell the two apart have to scan the
    // fields themselves.
    EXPECT_TRUE(node_inputs("\x0b").empty());
    EXPECT_EQ(node_name("\x0b"), std::nullopt);

    // Only the graph's own nodes count, not those of a branch in an attribute.
    const std::string branch = string_field(1, string_field(4, "RandomNormal"));
    // Field 5 of the node is an attribute, and field 6 of that attribute holds the branch's graph.
    // The RandomNormal node is therefore present in the bytes, but two levels below the outer
    // graph's node list.
    const std::string if_node =
        string_field(4, "If") + string_field(5, string_field(1, "then_branch") + string_field(6, branch));
    const std::string graph = string_field(1, if_node) + string_field(5, string_field(8, "scales"));
    EXPECT_TRUE(graph_has_operation(graph, "If"));
    EXPECT_FALSE(graph_has_operation(graph, "RandomNormal"));
    EXPECT_FALSE(graph_has_operation("\x0e", "If"));

    const auto fields = protobuf_fields(graph);
    ASSERT_TRUE(fields);
    // The result is the tensor's own bytes, without the tag and length that wrap it in the graph.
    // Names must match in full, so "scale" does not find "scales".
    EXPECT_EQ(find_initializer(*fields, graph, "scales"), string_field(8, "scales"));
    EXPECT_EQ(find_initializer(*fields, graph, "scale"), std::nullopt);
}

// Copies the floats as they lie in memory, which equals protobuf's little-endian layout on a
// little-endian machine.
std::string floats_bytes(std::initializer_list<float> values) {
    std::string out;
    for (const float v : values) {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return out;
}

TEST(Protobuf, TensorValues) {
    const std::string tensor =
        string_field(4, floats_bytes({1.0f, 2.5f, -3.0f})) + string_field(9, floats_bytes({4.0f, 5.0f}));
    // Packed float_data (field 4) and raw data (field 9) are joined in one list.
    EXPECT_EQ(tensor_float_values(tensor), (std::vector<float>{1.0f, 2.5f, -3.0f, 4.0f, 5.0f}));
    // Unpacked floats (wire type 5) and raw data whose length is no multiple of 4.
    EXPECT_EQ(tensor_float_values("\x25" + floats_bytes({7.0f})), (std::vector<float>{7.0f}));
    EXPECT_EQ(tensor_float_values(string_field(9, "abcde")).error().message(), kParseError);

    // int64_data unpacked and packed, then raw data; no zig-zag decoding.
    std::string ints =
        "\x38\x05\x38\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s + string_field(7, "\x01\x02\x96\x01"s);
    const std::int64_t raw[] = {9, -2};
    // Raw int64 values take eight bytes each, so this adds two values in 16 bytes.
    ints += string_field(9, std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
    // The ten-byte varint gives -1 through two's complement, and the packed bytes 96 01 give 22 +
    // 128 = 150.
    EXPECT_EQ(tensor_int64_values(ints), (std::vector<std::int64_t>{5, -1, 1, 2, 150, 9, -2}));
    // Twelve bytes hold one and a half int64 values, and the half must be an error, not dropped.
    // Below, a packed payload ends inside a varint.
    EXPECT_EQ(tensor_int64_values(string_field(9, std::string(12, '\0'))).error().message(), kParseError);
    EXPECT_EQ(tensor_int64_values(string_field(7, "\x80")).error().message(), kParseError);
}

TEST(Protobuf, WriterBytes) {
    std::string out;
    append_length_field(out, 1, std::string(300, 'x'));
    // A length of 300 needs two varint bytes, so the whole is 1 tag byte + 2 length bytes + 300 =
    // 303.
    EXPECT_EQ(out.substr(0, 3), "\x0a\xac\x02");
    EXPECT_EQ(out.size(), 303u);

    // Fields come out in number order: both inputs (0a), the output (12), the name (1a) and the
    // operation (22), although the operation is the first argument.
    EXPECT_EQ(build_node("Unsqueeze", "n", "x", "axes", "y"), "\x0a\x01x\x0a\x04"
                                                              "axes\x12\x01y\x1a\x01n\x22\x09Unsqueeze");

    // Inputs a, b, output y, name, op_type and two attributes; new inputs c, d, e.
    const std::string node = string_field(1, "a") + string_field(1, "b") + string_field(2, "y") +
                             string_field(3, "r") + string_field(4, "Resize") +
                             string_field(5, attribute("mode", "linear")) +
                             string_field(5, attribute("axes"));
    const std::string_view inputs[] = {"c", "d", "e"};
    // Old inputs are dropped, every other field keeps its bytes and order, and the new inputs go
    // at the end. Protobuf readers accept fields in any order; only the order among the inputs
    // carries meaning. The number of inputs may change, here from two to three.
    EXPECT_EQ(replace_node_inputs(node, inputs),
              string_field(2, "y") + string_field(3, "r") + string_field(4, "Resize") +
                  string_field(5, attribute("mode", "linear")) + string_field(5, attribute("axes")) +
                  string_field(1, "c") + string_field(1, "d") + string_field(1, "e"));
    EXPECT_EQ(replace_node_inputs("\x0f", inputs).error().message(), kParseError);

    std::vector<std::string> added;
    // The list of names is what prevents duplicates: a name already in it adds nothing, and a new
    // name is recorded along with its tensor. So the second "n" and "present" are both skipped.
    std::vector<std::string> names{"present"};
    const std::int64_t values[] = {0, 1};
    add_initializer(added, names, "n", values);
    add_initializer(added, names, "n", values);
    add_initializer(added, names, "present", values);
    ASSERT_EQ(added.size(), 1u);
    // One dimension of 2, data type 7 (INT64), the values 0 and 1 as separate unpacked field 7
    // entries, then the name in field 8.
    EXPECT_EQ(added[0], "\x08\x02\x10\x07\x38\x00\x38\x01\x42\x01n"s);
    EXPECT_EQ(names, (std::vector<std::string>{"present", "n"}));
    const std::int64_t negative[] = {-1};
    add_initializer(added, names, "m", negative);
    EXPECT_EQ(added[1], "\x08\x01\x10\x07\x38\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x42\x01m"s);
}

// An expected -1 stands for any size, zero included. The actual shape must have the same rank and
// no negative size, even where -1 is expected, because the accepted shape is returned as unsigned
// sizes.
TEST(Protobuf, ExactShape) {
    const struct {
        std::vector<std::int64_t> actual;
        std::vector<std::int64_t> expected;
        const char* outcome; // "" when accepted
    } cases[] = {
        {{1, 7}, {1, -1}, ""},
        {{0, 0}, {-1, 0}, ""},
        {{1}, {1, -1}, "timing output shape mismatch: expected [1, -1], got [1]"},
        {{2, 7}, {1, -1}, "timing output shape mismatch: expected [1, -1], got [2, 7]"},
        {{-1, 7}, {-1, -1}, "timing output shape mismatch: expected [-1, -1], got [-1, 7]"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        auto shape = exact_shape("timing", c.actual, c.expected);
        if (*c.outcome == '\0') {
            ASSERT_TRUE(shape);
            EXPECT_EQ(shape->size(), c.actual.size());
            for (std::size_t i = 0; i < c.actual.size(); ++i) {
                EXPECT_EQ((*shape)[i], static_cast<std::size_t>(c.actual[i]));
            }
        } else {
            ASSERT_FALSE(shape);
            EXPECT_EQ(shape.error().message(), c.outcome);
        }
    }
}

// Field numbers and wire kinds of the model, its graph and the graph's nodes,
// one line per field: "7/1/4 bytes".
std::string our_outline(std::string_view model) {
    // Descends only through field 7 of the model (the graph) and field 1 of the graph (its nodes),
    // and lists a node's fields without entering them. The Python outline prints at the same three
    // depths, so a change to one needs the same change in the other.
    std::string out;
    const auto kind = [](std::uint8_t wire) {
        // The scanner accepts just four wire types, so whatever is left here is length-delimited.
        return wire == 0 ? "varint" : wire == 1 ? "fixed64" : wire == 5 ? "fixed32" : "bytes";
    };
    const auto top = protobuf_fields(model);
    EXPECT_TRUE(top);
    for (const ProtobufField& f : *top) {
        out += std::to_string(f.number) + " " + kind(f.wire_type) + "\n";
        if (!f.is(7, kWireLengthDelimited)) {
            continue;
        }
        const std::string_view graph = f.payload(model);
        const auto graph_fields = protobuf_fields(graph);
        EXPECT_TRUE(graph_fields);
        for (const ProtobufField& g : *graph_fields) {
            out += "7/" + std::to_string(g.number) + " " + kind(g.wire_type) + "\n";
            if (!g.is(1, kWireLengthDelimited)) {
                continue;
            }
            const std::string_view node = g.payload(graph);
            const auto node_fields = protobuf_fields(node);
            EXPECT_TRUE(node_fields);
            for (const ProtobufField& n : *node_fields) {
                out += "7/1/" + std::to_string(n.number) + " " + kind(n.wire_type) + "\n";
            }
        }
    }
    // Every line ends in a newline, as does the output of Python's print, so the two outlines can
    // be compared as whole strings.
    return out;
}

// The same outline from protoc's own decoding.
constexpr const char* kProtocOutline = R"(
import subprocess, sys
text = subprocess.run(["protoc", "--decode_raw"], stdin=open(sys.argv[1], "rb"), capture_output=True,
                      check=True, text=True, errors="replace").stdout
stack, out = [], []
for line in text.splitlines():
    line = line.strip()
    if line == "}":
        stack.pop()
        continue
    if line.endswith(" {"):
        number, kind, opens = line[:-2], "bytes", True
    else:
        number, value = line.split(": ", 1)
        opens = False
        if value.startswith('"'):
            kind = "bytes"
        elif value.startswith("0x"):
            kind = "fixed32" if len(value) == 10 else "fixed64"
        else:
            kind = "varint"
    if stack in ([], ["7"], ["7", "1"]):
        out.append("/".join(stack + [number]) + " " + kind)
    if opens:
        stack.append(number)
print("\n".join(out))
)";

// protoc without a schema guesses whether a length-delimited field is a message or a string. Its
// outline calls both "bytes", so that guess cannot cause a mismatch at the compared depths.
TEST(Protobuf, ScansOfEveryKitModelAgreeWithProtoc) {
    ASSERT_TRUE(test_support::require_tool("protoc"));
    int models = 0;
    for (const char* folder : {"voice", "voice-variants"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(engine::onnx::kit::data_dir() / folder)) {
            if (entry.path().extension() != ".bin") {
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            const std::string model = test_support::read_file(entry.path());
            const test_support::RunResult protoc =
                test_support::run_python(kProtocOutline, {entry.path().string()});
            // The script runs protoc with check=True, so a model that protoc rejects also ends the
            // script with a nonzero status.
            ASSERT_EQ(protoc.status, 0) << protoc.err;
            EXPECT_EQ(our_outline(model), protoc.out);
            ++models;
        }
    }
    // Guards against a loop that silently finds too few models. The number has to change whenever
    // a .bin file is added to or removed from either folder.
    EXPECT_EQ(models, 28);
}

} // namespace
