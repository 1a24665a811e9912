// The seeded pitch model: one seed written into every random node of p.bin's
// graph, the session made from the seeded bytes in memory. A seeded session
// reproduces its values only when it is fresh (runs within one session draw
// on), so the tests compare fresh sessions, and a session made afresh from the
// held bytes starts at the seed again.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/protobuf.h"
#include "engine/onnx/seeded_pitch.h"
#include "engine/onnx/session.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace engine::onnx;
using namespace std::string_literals;

const std::vector<float> kNotes{0.0f, 440.0f, 0.0f};
const std::vector<std::int64_t> kStau{1, 1, 2, 2, 2, 2, 2, 2, 3, 3};

std::vector<float> pitch_of(OrtSession* session) {
    return engine::onnx::kit::run(session, engine::onnx::kit::acoustic_inputs(kNotes, kStau), "photon")
        .values;
}

std::vector<float> seeded_run(std::uint32_t seed) {
    auto session = load_seeded_pitch_session(engine::onnx::kit::voice_dir() / "p.bin", seed, LoadOptions{});
    EXPECT_TRUE(session) << (session ? "" : session.error().message());
    return session ? pitch_of(session->get()) : std::vector<float>{};
}

// The model seeded in a copy of its bytes.
std::expected<std::string, engine::Error> seeded_copy(std::string model, std::uint32_t seed) {
    if (auto done = seed_random_nodes(model, seed); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return model;
}

class SeededPitch : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }
};

TEST_F(SeededPitch, OneSeedReproducesItsCurveAnotherDiffers) {
    const std::vector<float> first = seeded_run(7);
    const std::vector<float> again = seeded_run(7);
    const std::vector<float> other = seeded_run(8);
    ASSERT_EQ(first.size(), kStau.size());
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
    EXPECT_NE(first, other);
    // A session draws on: its second run differs from its first.
    auto session = load_seeded_pitch_session(engine::onnx::kit::voice_dir() / "p.bin", 7, LoadOptions{});
    ASSERT_TRUE(session);
    EXPECT_EQ(pitch_of(session->get()), first);
    EXPECT_NE(pitch_of(session->get()), first);
    // A session made afresh from the held seeded bytes starts at the seed.
    auto loaded = load_seeded_pitch(engine::onnx::kit::voice_dir() / "p.bin", 7, LoadOptions{});
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(pitch_of(loaded->session.get()), first);
    auto afresh = create_seeded_pitch_session(loaded->model);
    ASSERT_TRUE(afresh) << afresh.error().message();
    EXPECT_EQ(pitch_of(afresh->get()), first);
    // The curve is still the note with its noise.
    for (std::size_t f = 2; f < 8; ++f) {
        EXPECT_NEAR(first[f], 440.0f, 3.0f);
    }
}

TEST_F(SeededPitch, SeededBytesAreTheFilePlusTheSeedAttribute) {
    const std::string file = test_support::read_file(engine::onnx::kit::voice_dir() / "p.bin");
    const auto seeded = seeded_copy(file, 7);
    ASSERT_TRUE(seeded) << seeded.error().message();
    // name "seed", f = 7.0 little-endian, type FLOAT.
    const std::string attribute = "\x0a\x04seed\x15\x00\x00\xe0\x40\xa0\x01\x01"s;
    ASSERT_EQ(attribute.size(), 14u);
    // The node grew by the attribute field (tag, length, 14 bytes); the graph's
    // and node's length prefixes grew with it, nothing else changed.
    const std::size_t at = seeded->find(attribute);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(seeded->find(attribute, at + 1), std::string::npos);
    EXPECT_EQ(static_cast<std::uint8_t>((*seeded)[at - 2]), 0x2a);
    EXPECT_EQ(static_cast<std::uint8_t>((*seeded)[at - 1]), 14);
    EXPECT_EQ(seeded->size(), file.size() + 16);
    // The file itself is untouched by loading it seeded.
    ASSERT_TRUE(load_seeded_pitch_session(engine::onnx::kit::voice_dir() / "p.bin", 7, LoadOptions{}));
    EXPECT_EQ(test_support::read_file(engine::onnx::kit::voice_dir() / "p.bin"), file);
}

// onnx's own helper adds the same attribute: the serialized models are the
// same bytes, and sessions of both give the same curve.
constexpr const char* kOnnxSeeded = R"(
import sys
import onnx
from onnx import helper
m = onnx.load(sys.argv[1])
for node in m.graph.node:
    if node.op_type in ("RandomNormal", "RandomUniform", "RandomNormalLike", "RandomUniformLike"):
        node.attribute.append(helper.make_attribute("seed", float(sys.argv[3])))
onnx.checker.check_model(m)
open(sys.argv[2], "wb").write(m.SerializeToString())
)";

TEST_F(SeededPitch, MatchesTheModelSeededByOnnxItself) {
    test_support::TempDir scratch("seeded-by-onnx");
    const fs::path theirs = scratch / "p.bin";
    const test_support::RunResult result = test_support::run_python(
        kOnnxSeeded, {(engine::onnx::kit::voice_dir() / "p.bin").string(), theirs.string(), "7"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto ours = seeded_copy(test_support::read_file(engine::onnx::kit::voice_dir() / "p.bin"), 7);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(*ours == test_support::read_file(theirs));

    auto session =
        load_session_with_options("pitch", theirs, 1, studio_protocol::InferenceProvider::Cpu, std::nullopt);
    ASSERT_TRUE(session);
    EXPECT_EQ(pitch_of(session->get()), seeded_run(7));
}

float seed_value_in(const std::string& seeded) {
    const std::size_t at = seeded.find("\x0a\x04seed\x15");
    EXPECT_NE(at, std::string::npos);
    std::uint32_t bits = 0;
    std::memcpy(&bits, seeded.data() + at + 7, 4);
    return std::bit_cast<float>(bits);
}

TEST(SeedBytes, SeedIsRoundedToTheNearestFloat) {
    const std::string file = test_support::read_file(engine::onnx::kit::voice_dir() / "p.bin");
    const struct {
        std::uint32_t seed;
        float written;
    } cases[] = {{0, 0.0f},
                 {7, 7.0f},
                 {16777216, 16777216.0f},
                 {16777217, 16777216.0f},
                 {16777219, 16777220.0f},
                 {4294967295u, 4294967296.0f}};
    for (const auto& c : cases) {
        const auto seeded = seeded_copy(file, c.seed);
        ASSERT_TRUE(seeded);
        EXPECT_EQ(seed_value_in(*seeded), c.written) << c.seed;
    }
}

// Hand-made models: fields written with the same writer the rewriters use.
std::string field(int number, std::string_view payload) {
    std::string out;
    append_length_field(out, static_cast<std::uint8_t>(number), payload);
    return out;
}
std::string model_of(std::string_view graph) {
    return "\x08\x08"s + field(7, graph); // ir_version 8, graph
}

TEST(SeedBytes, RandomNodeKeepsItsFieldsBeforeTheSeed) {
    const std::string node = field(4, "RandomNormal") + field(7, "custom.domain") +
                             field(5, field(1, "dtype")) + field(1, "in") + field(2, "out");
    const std::string other = field(4, "Identity") + field(1, "out") + field(2, "y");
    const auto seeded = seeded_copy(model_of(field(1, node) + field(1, other) + field(2, "g")), 3);
    ASSERT_TRUE(seeded);
    const std::string attribute = "\x0a\x04seed\x15\x00\x00\x40\x40\xa0\x01\x01"s;
    EXPECT_EQ(*seeded, model_of(field(1, node + field(5, attribute)) + field(1, other) + field(2, "g")));

    // A node of 120 bytes grows past 127: its length prefix takes a second byte.
    const std::string long_node = field(4, "RandomNormal") + field(3, std::string(104, 'n'));
    ASSERT_EQ(long_node.size(), 120u);
    const auto grown = seeded_copy(model_of(field(1, long_node)), 3);
    ASSERT_TRUE(grown);
    EXPECT_EQ(*grown, model_of(field(1, long_node + field(5, attribute))));
}

TEST(SeedBytes, Failures) {
    const std::string seed_attr = field(5, field(1, "seed") + "\x15\x00\x00\x80\x3f"s);
    const std::string random = field(4, "RandomUniformLike") + field(1, "x");
    const std::string seeded_random = field(4, "RandomNormal") + seed_attr;
    const std::string branch = field(1, field(4, "RandomNormal"));
    const std::string if_node = field(4, "If") + field(5, field(1, "then_branch") + field(6, branch));
    const struct {
        const char* name;
        std::string model;
        const char* message;
    } cases[] = {
        {"a seeded random node among unseeded ones", model_of(field(1, random) + field(1, seeded_random)),
         "pitch model contract violation: cannot override an existing ONNX random-node seed"},
        {"no random node", model_of(field(1, field(4, "Identity"))),
         "pitch model contract violation: cannot seed p.bin: no random ONNX node was found"},
        {"a random node only inside an If branch", model_of(field(1, if_node)),
         "pitch model contract violation: cannot seed p.bin: no random ONNX node was found"},
        {"empty model", "",
         "pitch model contract violation: cannot seed p.bin: no random ONNX node was found"},
        {"model does not scan",
         "\x3a\x05"
         "ab",
         "pitch model contract violation: cannot parse p.bin as a supported ONNX protobuf"},
        {"node does not scan", model_of(field(1, "\x0f")),
         "pitch model contract violation: cannot parse p.bin as a supported ONNX protobuf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure leaves the model as it was.
        std::string model = c.model;
        const auto seeded = seed_random_nodes(model, 1);
        ASSERT_FALSE(seeded);
        EXPECT_EQ(seeded.error().message(), c.message);
        EXPECT_EQ(model, c.model);
    }
    // The kit's variants: one already seeded, one without noise.
    for (const auto& [file, message] :
         {std::pair{"p_seeded.bin", "cannot override an existing ONNX random-node seed"},
          std::pair{"p_no_random.bin", "cannot seed p.bin: no random ONNX node was found"}}) {
        const auto seeded = seeded_copy(test_support::read_file(engine::onnx::kit::variant(file)), 1);
        ASSERT_FALSE(seeded);
        EXPECT_EQ(seeded.error().message(), "pitch model contract violation: "s + message);
    }
}

TEST_F(SeededPitch, LoadFailures) {
    test_support::TempDir scratch("seeded-load");
    const fs::path missing = scratch / "p.bin";
    const auto unreadable = load_seeded_pitch_session(missing, 1, LoadOptions{});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "failed to load pitch model " + missing.string() +
                                                ": read model: No such file or directory (os error 2)");

    // The pitch stage's own provider is used: CUDA fails on this runtime.
    LoadOptions options;
    options.pitch_provider = studio_protocol::InferenceProvider::Cuda;
    const auto cuda = load_seeded_pitch_session(engine::onnx::kit::voice_dir() / "p.bin", 1, options);
    ASSERT_FALSE(cuda);
    EXPECT_TRUE(cuda.error().message().starts_with(
        "failed to load pitch model " + (engine::onnx::kit::voice_dir() / "p.bin").string() + ": CUDA"))
        << cuda.error().message();

    const auto no_random =
        load_seeded_pitch_session(engine::onnx::kit::variant("p_no_random.bin"), 1, LoadOptions{});
    ASSERT_FALSE(no_random);
    EXPECT_EQ(no_random.error().message(),
              "pitch model contract violation: cannot seed p.bin: no random ONNX node was found");
}

} // namespace
