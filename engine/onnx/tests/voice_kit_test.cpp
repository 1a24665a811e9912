// The committed tiny voice is what its generator writes, byte for byte, and
// every model in it is a valid ONNX model of the declared shape conventions,
// as onnx's own checker sees it.
#include "engine/onnx/tests/kit.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Every file below `root`, by its path relative to `root`, with its bytes.
std::map<std::string, std::string> tree_files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = test_support::read_file(entry.path());
        }
    }
    return files;
}

TEST(VoiceKit, CommittedFilesAreWhatTheGeneratorWrites) {
    test_support::TempDir scratch("voice-kit");
    const test_support::RunResult result = test_support::run(
        {test_support::kPython3, engine::onnx::kit::generator().string(), scratch.path().string()});
    ASSERT_EQ(result.status, 0) << result.err;

    const std::map<std::string, std::string> fresh = tree_files(scratch.path());
    std::map<std::string, std::string> committed;
    for (const char* folder : {"voice", "voice-variants", "labels"}) {
        for (auto& [name, bytes] : tree_files(engine::onnx::kit::data_dir() / folder)) {
            committed[(fs::path(folder) / name).string()] = std::move(bytes);
        }
    }
    ASSERT_EQ(fresh.size(), committed.size());
    for (const auto& [name, bytes] : fresh) {
        const auto it = committed.find(name);
        ASSERT_NE(it, committed.end()) << name << " is not committed";
        EXPECT_TRUE(it->second == bytes) << name << " differs from the generator's output";
    }
    EXPECT_TRUE(fresh.contains("voice/info.toml") && fresh.contains("voice/t.bin") &&
                fresh.contains("voice/p.bin") && fresh.contains("voice/s.bin") &&
                fresh.contains("voice/v.bin"));
}

// onnx.checker with shape inference; IR 8 and opset 17; every graph input and
// output of rank 2 or more declares axis 0 as exactly 1; phone, frame and sample
// axes are symbolic (only the bin axis of a rank-3 tensor is fixed); no
// initializer is a graph input.
constexpr const char* kCheckScript = R"(
import glob, os, sys
import onnx
problems = []
files = sorted(glob.glob(os.path.join(sys.argv[1], "voice*", "*.bin")))
for path in files:
    m = onnx.load(path)
    try:
        onnx.checker.check_model(m, full_check=True)
    except Exception as e:
        problems.append(f"{path}: {e}")
    if m.ir_version != 8 or [(o.domain, o.version) for o in m.opset_import] != [("", 17)]:
        problems.append(f"{path}: ir {m.ir_version} opsets {m.opset_import}")
    inits = {t.name for t in m.graph.initializer}
    for v in list(m.graph.input) + list(m.graph.output):
        if v.name in inits:
            problems.append(f"{path}: initializer {v.name} is a graph input")
        dims = list(v.type.tensor_type.shape.dim)
        kinds = [d.WhichOneof("value") for d in dims]
        if len(dims) > 1 and (kinds[0] != "dim_value" or dims[0].dim_value != 1):
            problems.append(f"{path}: {v.name} axis 0 is not 1")
        free = dims[1:] if len(dims) > 1 else dims
        if len(dims) == 3:
            free = free[:-1]
        if any(d.WhichOneof("value") != "dim_param" for d in free):
            problems.append(f"{path}: {v.name} has a fixed phone, frame or sample axis")
print(len(files))
print("\n".join(problems))
)";

TEST(VoiceKit, EveryModelPassesTheOnnxChecker) {
    const test_support::RunResult result =
        test_support::run_python(kCheckScript, {engine::onnx::kit::data_dir().string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // 4 bundle models and 24 variants, no problem lines.
    EXPECT_EQ(result.out, "28\n\n");
}

} // namespace
