// OpenVINO copies of the tiny voice's models: which stages get one, the
// rewrites (names, counters, refusals), reuse and rebuilding of a copy, and
// the runtime itself as the oracle: a copy gives the source's outputs bit for
// bit on the CPU provider, and onnx.checker accepts every copy.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/model_set.h"
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/protobuf.h"
#include "engine/onnx/seeded_pitch.h"
#include "engine/onnx/session.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using studio_protocol::InferenceProvider;

namespace fs = std::filesystem;
using namespace engine::onnx;

// A model directory with the given files copied in.
struct ModelDir {
    test_support::TempDir dir{"openvino"};

    void put(const fs::path& from, const char* as) const {
        fs::copy_file(from, dir / as, fs::copy_options::overwrite_existing);
    }
    fs::path copy(const char* name) const { return dir / "openvino" / name; }
};

ino_t inode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

std::string path_or_error(const std::expected<fs::path, engine::Error>& result) {
    return result ? result->string() : result.error().message();
}

// onnx.checker on a model file; "" when it passes.
std::string checker(const fs::path& model) {
    const test_support::RunResult r = test_support::run_python(
        "import sys, onnx\nonnx.checker.check_model(onnx.load(sys.argv[1]), full_check=True)\n",
        {model.string()});
    return r.status == 0 ? "" : r.err;
}

// The node names and operations of a model's main graph, "name:op" each.
std::string nodes_of(const fs::path& model) {
    const test_support::RunResult r =
        test_support::run_python("import sys, onnx\nm = onnx.load(sys.argv[1])\nprint(' '.join(n.name + ':' "
                                 "+ n.op_type for n in m.graph.node))\n"
                                 "print(' '.join(i.name for i in m.graph.initializer))\n",
                                 {model.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string field(int number, std::string_view payload) {
    std::string out;
    append_length_field(out, static_cast<std::uint8_t>(number), payload);
    return out;
}

// The batch-one rewrite on model bytes: an "If" node left in the graph, as
// the graph's readers see its operation (the node's first op_type), fails
// the rewrite; one whose first op_type is another stays.
TEST(BatchOneRewrite, AnIfLeftInTheGraphFailsTheRewrite) {
    const std::string left = "openvino-patcher model contract violation: batch-one specialization left an "
                             "unsupported If node";
    const std::string identity = field(1, "x") + field(2, "y") + field(4, "Identity");
    const auto if_node = [](std::string_view extra) {
        return field(1, "cond") + field(2, "out") + field(3, "choice") + field(4, "If") + std::string(extra);
    };
    const auto then_branch = [](std::string_view first_node) {
        return field(5, field(1, "then_branch") + field(6, field(1, first_node)));
    };
    const struct {
        const char* name;
        std::string node;
        std::string error; // empty: the rewrite succeeds
    } cases[] = {
        {"no then branch", if_node(""), left},
        {"a then branch that starts with an If", if_node(then_branch(if_node(""))), left},
        {"a then branch that starts with an Identity", if_node(then_branch(identity)), ""},
        {"an If as the second op_type, without a branch",
         field(1, "x") + field(2, "y") + field(4, "Identity") + field(4, "If"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = "\x08\x08" + field(7, field(1, c.node) + field(2, "graph_name"));
        const auto rewritten = specialized_model_bytes(model, "p.bin");
        EXPECT_EQ(rewritten ? "" : rewritten.error().message(), c.error);
    }
}

class OpenVinoCopies : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }

    static engine::onnx::kit::Output
    run(const fs::path& model, const std::vector<engine::onnx::kit::Input>& inputs, const char* output) {
        auto session = load_session_with_options("test", model, 1, InferenceProvider::Cpu, std::nullopt);
        EXPECT_TRUE(session) << session.error().message();
        return session ? engine::onnx::kit::run(session->get(), inputs, output) : engine::onnx::kit::Output{};
    }
};

TEST_F(OpenVinoCopies, OnlyOpenVinoStagesOfPSAndVGetACopy) {
    ModelDir empty; // no file at all: nothing is looked at
    for (const InferenceProvider p : {InferenceProvider::Cpu, InferenceProvider::Cuda,
                                      InferenceProvider::Rocm, InferenceProvider::MigraphX}) {
        EXPECT_EQ(path_or_error(model_path(empty.dir.path(), "pitch", "p.bin", p)),
                  (empty.dir / "p.bin").string());
    }
    EXPECT_EQ(path_or_error(model_path(empty.dir.path(), "timing", "t.bin", InferenceProvider::OpenVinoGpu)),
              (empty.dir / "t.bin").string());
    EXPECT_FALSE(fs::exists(empty.dir / "openvino"));

    // A missing source fails under OpenVINO, even beside a usable copy.
    ModelDir missing;
    missing.put(engine::onnx::kit::voice_dir() / "p.bin", "p.bin");
    ASSERT_TRUE(model_path(missing.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu));
    fs::remove(missing.dir / "p.bin");
    EXPECT_EQ(
        path_or_error(model_path(missing.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoAuto)),
        "failed to load pitch model " + missing.copy("p.bin").string() +
            ": OpenVINO requires the specialized p.bin; auto-specializing from " +
            missing.dir.path().string() + " failed");
}

// A p.bin without If is copied byte for byte and then reused; a copy that
// does not scan, or one made from a source since replaced, is made again
// without a word.
TEST_F(OpenVinoCopies, CopiesAreReusedWhileTheyPassAndMatchTheirSource) {
    ModelDir d;
    d.put(engine::onnx::kit::voice_dir() / "p.bin", "p.bin");
    ASSERT_EQ(path_or_error(model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu)),
              d.copy("p.bin").string());
    EXPECT_EQ(test_support::read_file(d.copy("p.bin")),
              test_support::read_file(engine::onnx::kit::voice_dir() / "p.bin"));
    const ino_t first = inode(d.copy("p.bin"));
    ASSERT_TRUE(model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoNpu));
    EXPECT_EQ(inode(d.copy("p.bin")), first); // reused, not rewritten

    test_support::write_file(d.copy("p.bin"), "\xff\xff not a model");
    ASSERT_TRUE(model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu));
    EXPECT_EQ(test_support::read_file(d.copy("p.bin")),
              test_support::read_file(engine::onnx::kit::voice_dir() / "p.bin"));

    // The replaced source has an If; the old copy (no If) would still pass
    // its test, but it was made from the old source.
    d.put(engine::onnx::kit::variant("p_if.bin"), "p.bin");
    ASSERT_TRUE(model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu));
    EXPECT_NE(nodes_of(d.copy("p.bin")).find("batch_switch/openvino_batch_one:Identity"), std::string::npos);
    // No temporary file is left beside the copy.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(d.dir / "openvino")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"p.bin", "p.bin.source"}));
}

// A source over the size one ONNX model may have is refused before it is
// mapped; a stamp that is a named pipe is not read (no load waits on it)
// and the copy is made again.
TEST_F(OpenVinoCopies, ASourceOrStampThatIsNoModelFileIsNotRead) {
    ModelDir huge;
    test_support::make_sparse_file(huge.dir / "p.bin", std::uint64_t{3} << 30);
    EXPECT_EQ(path_or_error(model_path(huge.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu)),
              "failed to load pitch model " + huge.copy("p.bin").string() +
                  ": OpenVINO requires the specialized p.bin; auto-specializing from " +
                  huge.dir.path().string() + " failed: failed to load openvino-patcher model " +
                  (huge.dir / "p.bin").string() +
                  ": read source model: file is 3221225472 bytes, over the 2147483647-byte limit for one "
                  "ONNX model");
    EXPECT_FALSE(fs::exists(huge.copy("p.bin")));

    ModelDir d;
    d.put(engine::onnx::kit::voice_dir() / "p.bin", "p.bin");
    ASSERT_TRUE(model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu));
    const fs::path stamp = d.dir / "openvino" / "p.bin.source";
    const std::string kept = test_support::read_file(stamp);
    fs::remove(stamp);
    ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0);
    // Were the stamp opened for reading, the load would wait here for a
    // writer; this one comes after 30 s, with the right stamp, and sees
    // whether anyone was reading.
    std::atomic<bool> done = false;
    std::atomic<bool> waited_on = false;
    std::thread writer([&] {
        for (int i = 0; i < 3000 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done) {
            return;
        }
        const int fd = ::open(stamp.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        waited_on = fd >= 0;
        if (fd >= 0) {
            (void)::write(fd, kept.data(), kept.size());
            ::close(fd);
        }
    });
    const auto again = model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu);
    done = true;
    writer.join();
    EXPECT_FALSE(waited_on);
    // The copy was made again (or, where a stamp is refused as a target, the
    // write says so): never the old copy on the pipe's word.
    if (again) {
        EXPECT_EQ(test_support::read_file(stamp), kept);
    } else {
        EXPECT_NE(again.error().message().find("write specialized model"), std::string::npos)
            << again.error().message();
    }
}

// The copy a load is handed is on disk already, not only in the page cache:
// filefrag finds every block of it allocated, none still waiting for the
// kernel's delayed write, so a crash right after cannot leave it half there.
TEST_F(OpenVinoCopies, TheCopyALoadGetsIsOnDisk) {
    ASSERT_TRUE(test_support::require_tool("filefrag"));
    for (const auto& [variant, file, stage] :
         {std::tuple{"v_resize.bin", "v.bin", "vocoder"}, std::tuple{"p_if.bin", "p.bin", "pitch"}}) {
        SCOPED_TRACE(file);
        ModelDir d;
        d.put(engine::onnx::kit::variant(variant), file);
        auto copy = model_path(d.dir.path(), stage, file, InferenceProvider::OpenVinoCpu);
        ASSERT_TRUE(copy) << copy.error().message();
        const test_support::RunResult extents = test_support::run({"filefrag", "-v", copy->string()});
        ASSERT_EQ(extents.status, 0) << extents.err;
        EXPECT_NE(extents.out.find("1 extent found"), std::string::npos) << extents.out;
        EXPECT_EQ(extents.out.find("delalloc"), std::string::npos) << extents.out;
        EXPECT_EQ(extents.out.find("unknown_loc"), std::string::npos) << extents.out;
    }
}

TEST_F(OpenVinoCopies, IfFoldedCopyGivesTheSourceOutputs) {
    ModelDir d;
    d.put(engine::onnx::kit::variant("p_if.bin"), "p.bin");
    d.put(engine::onnx::kit::variant("p_if.bin"), "s.bin"); // s.bin takes the same rewrite
    ASSERT_TRUE(model_path(d.dir.path(), "melspec", "s.bin", InferenceProvider::OpenVinoCpu));
    auto copy = model_path(d.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoGpu);
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(test_support::read_file(d.copy("s.bin")), test_support::read_file(*copy));
    EXPECT_EQ(checker(*copy), "");
    const std::string nodes = nodes_of(*copy);
    EXPECT_EQ(nodes.find(":If"), std::string::npos) << nodes;

    // The noise node is seeded alike in both: same seed, same F0 bits.
    LoadOptions options;
    const auto f0 = [&](const fs::path& model) {
        auto session = load_seeded_pitch_session(model, 11, options);
        EXPECT_TRUE(session) << session.error().message();
        return engine::onnx::kit::run(session->get(),
                                      engine::onnx::kit::acoustic_inputs({220.0f, 440.0f}, {1, 1, 2, 2, 2}),
                                      "photon")
            .values;
    };
    const std::vector<float> source = f0(d.dir / "p.bin");
    ASSERT_EQ(source.size(), 5u);
    EXPECT_EQ(f0(*copy), source);
}

// Models made here with python3-onnx: two If nodes (one unnamed), and a
// vocoder with two linear resizes and an axes initializer of its own.
constexpr const char* kMakeModels = R"(
import sys, numpy as np, onnx
from onnx import helper, numpy_helper, TensorProto as T
def save(graph, path):
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    m.ir_version = 8
    onnx.save(m, path)
def branch(name, src, dst):
    return helper.make_graph([helper.make_node("Identity", [src], [dst])], name, [],
                             [helper.make_tensor_value_info(dst, T.FLOAT, [None])])
ifs = [helper.make_node("If", ["cond"], ["y1"], name="a", then_branch=branch("t1", "x", "t1y"),
                        else_branch=branch("e1", "x", "e1y")),
       helper.make_node("If", ["cond"], ["y2"], then_branch=branch("t2", "y1", "t2y"),
                        else_branch=branch("e2", "y1", "e2y")),
       helper.make_node("If", ["cond"], ["photon"], name="b", then_branch=branch("t3", "y2", "t3y"),
                        else_branch=branch("e3", "y2", "e3y"))]
save(helper.make_graph(ifs, "ifs", [helper.make_tensor_value_info("x", T.FLOAT, [3])],
                       [helper.make_tensor_value_info("photon", T.FLOAT, [None])],
                       [numpy_helper.from_array(np.array(True), "cond")]), sys.argv[1] + "/three_ifs.bin")
inits = [numpy_helper.from_array(np.array([1, 1, 2], np.float32), "scales"),
         numpy_helper.from_array(np.array([1, 1, -1], np.int64), "row"),
         numpy_helper.from_array(np.array([0, 1], np.int64), "quillstone.openvino.vocoder_output_axes")]
nodes = [helper.make_node("Resize", ["input", "", "scales"], ["r1"], name="first", mode="linear"),
         helper.make_node("Resize", ["r1", "", "scales"], ["r2"], mode="linear"),
         helper.make_node("Reshape", ["r2", "row"], ["flat"]),
         helper.make_node("Squeeze", ["flat"], ["output"])]
save(helper.make_graph(nodes, "vocoder", [helper.make_tensor_value_info("input", T.FLOAT, [1, 2, 4])],
                       [helper.make_tensor_value_info("output", T.FLOAT, [None])], inits),
     sys.argv[1] + "/two_resizes.bin")
)";

TEST_F(OpenVinoCopies, NamesAndCountersOfTheRewrites) {
    test_support::TempDir made("made");
    const test_support::RunResult r = test_support::run_python(kMakeModels, {made.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;

    ModelDir ifs;
    ifs.put(made / "three_ifs.bin", "p.bin");
    auto folded = model_path(ifs.dir.path(), "pitch", "p.bin", InferenceProvider::OpenVinoCpu);
    ASSERT_TRUE(folded) << folded.error().message();
    EXPECT_EQ(
        nodes_of(*folded),
        "a/openvino_batch_one:Identity If/openvino_batch_one:Identity b/openvino_batch_one:Identity\ncond\n");
    EXPECT_EQ(checker(*folded), "");
    const std::vector<engine::onnx::kit::Input> x{{"x", {3}, std::vector<float>{1.5f, -2.0f, 3.25f}}};
    EXPECT_EQ(run(*folded, x, "photon").values, (std::vector<float>{1.5f, -2.0f, 3.25f}));

    ModelDir vocoder;
    vocoder.put(made / "two_resizes.bin", "v.bin");
    auto lifted = model_path(vocoder.dir.path(), "vocoder", "v.bin", InferenceProvider::OpenVinoCpu);
    ASSERT_TRUE(lifted) << lifted.error().message();
    EXPECT_EQ(nodes_of(*lifted),
              "quillstone.openvino.vocoder_resize_input_0:Unsqueeze first:Resize "
              "quillstone.openvino.vocoder_resize_output_0/squeeze:Squeeze "
              "quillstone.openvino.vocoder_resize_input_1:Unsqueeze :Resize "
              "quillstone.openvino.vocoder_resize_output_1/squeeze:Squeeze :Reshape :Squeeze\n"
              "scales row quillstone.openvino.vocoder_output_axes quillstone.openvino.vocoder_resize_axes_0 "
              "quillstone.openvino.vocoder_resize_scales_0 quillstone.openvino.vocoder_resize_axes_1 "
              "quillstone.openvino.vocoder_resize_scales_1\n");
    EXPECT_EQ(checker(*lifted), "");
    std::vector<float> input(8);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(i * i) * 0.37f - 1.0f;
    }
    const engine::onnx::kit::Output source =
        run(made / "two_resizes.bin", {{"input", {1, 2, 4}, input}}, "output");
    ASSERT_EQ(source.values.size(), 32u);
    // Along a real axis the runtime's 4-D linear kernel rounds differently
    // from its 3-D one in the last bits; the values agree to float precision.
    const engine::onnx::kit::Output copied = run(*lifted, {{"input", {1, 2, 4}, input}}, "output");
    ASSERT_EQ(copied.values.size(), source.values.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < source.values.size(); ++i) {
        worst = std::max(worst, std::abs(copied.values[i] - source.values[i]) /
                                    std::max(1.0f, std::abs(source.values[i])));
    }
    EXPECT_LT(worst, 4e-7f);
    RecordProperty("lifted_resize_worst_relative_difference", std::to_string(worst));
}

TEST_F(OpenVinoCopies, VocoderCopyOfTheKitResizeRunsAsTheSource) {
    ModelDir d;
    d.put(engine::onnx::kit::variant("v_resize.bin"), "v.bin");
    auto copy = model_path(d.dir.path(), "vocoder", "v.bin", InferenceProvider::OpenVinoCpu);
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(checker(*copy), "");
    const std::string graph_nodes = nodes_of(*copy);
    EXPECT_NE(
        graph_nodes.find("f0_resize:Resize quillstone.openvino.vocoder_resize_output_0/squeeze:Squeeze"),
        std::string::npos)
        << graph_nodes;
    std::vector<float> input(4 * 101, -5.0f);
    for (std::size_t f = 0; f < 4; ++f) {
        input[f * 101 + 100] = 220.0f + 110.0f * static_cast<float>(f);
    }
    const std::vector<engine::onnx::kit::Input> inputs{{"input", {1, 4, 101}, input}};
    EXPECT_EQ(run(*copy, inputs, "output").values, run(d.dir / "v.bin", inputs, "output").values);
    const ino_t first = inode(*copy);
    ASSERT_TRUE(model_path(d.dir.path(), "vocoder", "v.bin", InferenceProvider::OpenVinoCpu));
    EXPECT_EQ(inode(*copy), first);

    // An output squeeze that has axes already is copied as it is; such a
    // copy never passes its test and is made on every load.
    ModelDir axes;
    axes.put(engine::onnx::kit::variant("v_squeeze_axes.bin"), "v.bin");
    ASSERT_TRUE(model_path(axes.dir.path(), "vocoder", "v.bin", InferenceProvider::OpenVinoCpu));
    EXPECT_EQ(test_support::read_file(axes.copy("v.bin")), test_support::read_file(axes.dir / "v.bin"));
    const ino_t made = inode(axes.copy("v.bin"));
    ASSERT_TRUE(model_path(axes.dir.path(), "vocoder", "v.bin", InferenceProvider::OpenVinoCpu));
    EXPECT_NE(inode(axes.copy("v.bin")), made);
}

TEST_F(OpenVinoCopies, RefusedRewritesWriteNothing) {
    const struct {
        const char* variant;
        const char* as;
        const char* stage;
        std::string inner;
    } cases[] = {
        {"v_resize_122.bin", "v.bin", "vocoder",
         "openvino-patcher model contract violation: cannot safely lift linear Resize `f0_resize` with "
         "scales "
         "[1.0, 2.0, 2.0]"},
        {"v_no_squeeze.bin", "v.bin", "vocoder",
         "openvino-patcher model contract violation: vocoder output is not produced by a Squeeze node"},
        {"../labels/a4.lab", "s.bin", "melspec",
         "pitch model contract violation: cannot parse p.bin as a supported ONNX protobuf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        ModelDir d;
        d.put(engine::onnx::kit::variant(c.variant), c.as);
        EXPECT_EQ(path_or_error(model_path(d.dir.path(), c.stage, c.as, InferenceProvider::OpenVinoCpu)),
                  std::string("failed to load ") + c.stage + " model " + d.copy(c.as).string() +
                      ": OpenVINO requires the specialized " + c.as + "; auto-specializing from " +
                      d.dir.path().string() + " failed: " + c.inner);
        EXPECT_FALSE(fs::exists(d.copy(c.as)));
    }
}

// Under an OpenVINO stage the bundle loads the copy; this build of the
// runtime has no OpenVINO provider, so that session then fails to load.
TEST_F(OpenVinoCopies, BundleUnderOpenVinoMakesTheCopyThenFailsItsSession) {
    ModelDir d;
    for (const char* name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
        d.put(engine::onnx::kit::voice_dir() / name, name);
    }
    LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    options.melspec_provider = InferenceProvider::OpenVinoCpu;
    auto set = ModelSet::load(d.dir.path(), options);
    ASSERT_FALSE(set);
    EXPECT_TRUE(
        set.error().message().starts_with("failed to load melspec model " + d.copy("s.bin").string() + ": "))
        << set.error().message();
    EXPECT_EQ(test_support::read_file(d.copy("s.bin")), test_support::read_file(d.dir / "s.bin"));
    EXPECT_FALSE(fs::exists(d.copy("p.bin")));
}

} // namespace
