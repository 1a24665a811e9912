// The check of random nodes against what the runtime's distributions can
// take, on models that Python's onnx package builds: attribute defaults and
// values, node kinds and domains, subgraphs, model-local functions, and
// bytes the check cannot read (left to the runtime).
#include "engine/onnx/random_nodes.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;

// Writes one model per case into argv[1], named after the case.
constexpr const char* kModels = R"(
import math, os, sys
import onnx
from onnx import helper, TensorProto
F = TensorProto.FLOAT
out = sys.argv[1]

def graph(nodes, name="g"):
    return helper.make_graph(nodes, name, [helper.make_tensor_value_info("x", F, [4])],
                             [helper.make_tensor_value_info("y", F, [4])])

def save(name, nodes, functions=()):
    model = helper.make_model(graph(nodes), opset_imports=[helper.make_opsetid("", 17),
                                                           helper.make_opsetid("local", 1)],
                              functions=list(functions))
    with open(os.path.join(out, name), "wb") as f:
        f.write(model.SerializeToString())

def like(op, name="noise", domain="", **attrs):
    return helper.make_node(op, ["x"], ["y"], name=name, domain=domain, **attrs)

save("normal_defaults", [like("RandomNormalLike")])
save("normal_tiny_scale", [like("RandomNormalLike", scale=1e-45)])
save("normal_infinite_scale", [like("RandomNormalLike", scale=math.inf)])
save("normal_nan_scale", [like("RandomNormalLike", scale=math.nan)])
save("normal_scale_zero", [helper.make_node("RandomNormal", [], ["y"], name="noise", shape=[4], scale=0.0)])
# A scale attribute of type FLOAT that carries no value reads as 0.
empty = onnx.AttributeProto(name="scale", type=onnx.AttributeProto.FLOAT)
bare = like("RandomNormalLike")
bare.attribute.append(empty)
save("normal_scale_without_value", [bare])
save("uniform_defaults", [like("RandomUniformLike")])
save("uniform_equal", [like("RandomUniformLike", low=2.0, high=2.0)])
save("uniform_low_above_default_high", [like("RandomUniformLike", low=2.0)])
save("uniform_nan_high", [helper.make_node("RandomUniform", [], ["y"], name="", shape=[4], high=math.nan)])
save("other_domain", [like("RandomNormalLike", domain="com.example", scale=0.0)])
save("other_operation", [helper.make_node("Dropout", ["x"], ["y"], name="noise", seed=0)])
branch = graph([like("RandomNormalLike", name="deep", scale=-1.0)], "inner")
loop_body = helper.make_graph(
    [helper.make_node("If", ["cond"], ["y"], name="switch", then_branch=branch, else_branch=branch)],
    "body", [], [])
save("in_a_branch_of_a_loop_body", [helper.make_node("Loop", ["", "cond"], [], name="loop", body=loop_body)])
function = helper.make_function("local", "Noisy", ["x"], ["y"],
                                [like("RandomUniformLike", name="inside", low=1.0, high=0.0)],
                                [helper.make_opsetid("", 17)])
save("in_a_local_function", [helper.make_node("Noisy", ["x"], ["y"], domain="local")], [function])
)";

// SetUp runs before each test, so every test builds the full set of models again in its own
// directory and none depends on another.
class RandomNodes : public testing::Test {
protected:
    void SetUp() override {
        const auto made = test_support::run_python(kModels, {dir_.path().string()});
        // A fatal failure here keeps the test body from running, so a Python error is reported
        // once and not as a series of missing models.
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Gives "ok" or the complete message, so the tables check the wording as well as the refusal.
    std::string checked(const std::string& bytes) const {
        auto result = engine::onnx::check_random_nodes("pitch", bytes);
        return result ? "ok" : result.error().message();
    }
    std::string model(const char* name) const { return test_support::read_file(dir_ / name); }

    test_support::TempDir dir_{"random-nodes"};
};

// A normal scale must be above 0, which infinity and the smallest positive float (1e-45) satisfy.
// NaN is refused although "scale <= 0" is false for it, so the condition has to be the negation of
// "above 0"; the same goes for a NaN bound of a uniform node. Low equal to high is accepted. An
// absent attribute takes its default, so low 2 alone is compared with high 1. A node of another
// domain passes even with scale 0, while nodes in nested branches and local functions are checked
// like the graph's own.
TEST_F(RandomNodes, AttributesTheRuntimeCannotTakeAreRefused) {
    const std::string refused = "pitch model contract violation: ";
    const struct {
        const char* model;
        // Holds only the part after the common prefix, which is added when the case is not "ok".
        std::string expected; // "ok", or the violation
    } cases[] = {
        {"normal_defaults", "ok"},
        {"normal_tiny_scale", "ok"},
        {"normal_infinite_scale", "ok"},
        {"normal_nan_scale", "the RandomNormalLike node \"noise\" has scale nan; it must be above 0"},
        {"normal_scale_zero", "the RandomNormal node \"noise\" has scale 0; it must be above 0"},
        {"normal_scale_without_value", "the RandomNormalLike node \"noise\" has scale 0; it must be above 0"},
        {"uniform_defaults", "ok"},
        {"uniform_equal", "ok"},
        {"uniform_low_above_default_high",
         "the RandomUniformLike node \"noise\" has low 2 and high 1; low must not be above high"},
        {"uniform_nan_high",
         "the RandomUniform node without a name has low 0 and high nan; low must not be above high"},
        {"other_domain", "ok"},
        {"other_operation", "ok"},
        {"in_a_branch_of_a_loop_body", "the RandomNormalLike node \"deep\" has scale -1; it must be above 0"},
        {"in_a_local_function",
         "the RandomUniformLike node \"inside\" has low 1 and high 0; low must not be above high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(checked(model(c.model)), c.expected == "ok" ? c.expected : refused + c.expected);
    }
}

// A group (a field type protobuf parsers still skip) before the graph hides
// nothing; bytes that are no protobuf at all (garbage, a model cut short
// inside its graph, a group that ends before it starts) are left to the
// runtime, which refuses them with its own message.
TEST_F(RandomNodes, GroupsAreSkippedAndUnreadableBytesLeftToTheRuntime) {
    // The local variable hides the member function of the same name even in its own initializer,
    // hence this->.
    const std::string model = this->model("normal_scale_zero");
    // The tag a3 06 is 35 + (6 << 7) = 803, which is 100 * 8 + 3, the start of a group in field
    // 100; a4 06 is 804, its end. Between them lies one varint field.
    const std::string group_of_field_100 = "\xa3\x06\x08\x01\xa4\x06";
    // The violation must still be found behind the group. The plain field scanner refuses group
    // tags, so relying on it alone here would make the model unreadable and let the zero scale
    // through as "ok".
    EXPECT_EQ(
        checked(group_of_field_100 + model),
        "pitch model contract violation: the RandomNormal node \"noise\" has scale 0; it must be above 0");
    // The first two bytes are a valid varint field, and then "g" (0x67) is a tag with wire type 7,
    // which does not exist.
    EXPECT_EQ(checked("\x08\x01garbage"), "ok");
    // The graph's declared length now reaches beyond the end of the bytes.
    EXPECT_EQ(checked(model.substr(0, model.size() / 2)), "ok");
    // The model behind the stray group end still has its zero scale, yet the result is "ok": bytes
    // that cannot be read as a whole are not judged in part.
    EXPECT_EQ(checked("\xa4\x06" + model), "ok");
}

} // namespace
