// Opening the tiny voice as a bundle: the singer range of "info.toml", the
// load order of its sessions and contracts, and the load options that decide
// what is loaded.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/model_set.h"
#include "engine/score/score.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace engine::onnx;

// A copy of the kit's bundle in a scratch folder, with files swapped in.
struct Bundle {
    test_support::TempDir dir{"bundle"};

    Bundle() {
        for (const char* name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
            fs::copy_file(engine::onnx::kit::voice_dir() / name, dir / name);
        }
    }
    void swap_in(const char* variant, const char* as) const {
        fs::copy_file(engine::onnx::kit::variant(variant), dir / as, fs::copy_options::overwrite_existing);
    }
    const fs::path& path() const { return dir.path(); }
};

LoadOptions kit_options() {
    LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    return options;
}

std::string load_error(const fs::path& dir, const LoadOptions& options) {
    auto set = ModelSet::load(dir, options);
    return set ? "loaded" : set.error().message();
}

TEST(SingerRange, InfoTomlTable) {
    const struct {
        const char* text;
        std::string expected; // "48..84" for a range, else the error's text
    } cases[] = {
        {"bottom_key = 48\ntop_key = 84\nname = \"x\"\n[extra]\nk = 1.5\n", "48..84"},
        {"bottom_key = 0\ntop_key = 127\n", "0..127"},
        {"bottom_key = 48\ntop_key = 128\n",
         "invalid singer metadata: expected 0 <= bottom_key <= top_key <= 127, got 48..=128"},
        {"bottom_key = -1\ntop_key = 84\n", "invalid singer metadata: bottom_key must be in 0..=127, got -1"},
        {"bottom_key = 48\ntop_key = 256\n", "invalid singer metadata: top_key must be in 0..=127, got 256"},
        {"bottom_key = 60\ntop_key = 59\n",
         "invalid singer metadata: expected 0 <= bottom_key <= top_key <= 127, got 60..=59"},
        {"bottom_key = 200\ntop_key = 250\n",
         "invalid singer metadata: expected 0 <= bottom_key <= top_key <= 127, got 200..=250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test_support::TempDir dir("info");
        test_support::write_file(dir / "info.toml", c.text);
        const auto range = load_singer_range(dir.path());
        const std::string got =
            range ? std::to_string(range->bottom_key) + ".." + std::to_string(range->top_key)
                  : range.error().message();
        EXPECT_EQ(got, c.expected);
    }
}

// Everything the reader refuses reads "parse `{path}`: ..." with the reader's
// own words after it; an unreadable file reads "read `{path}`: ...".
TEST(SingerRange, ReadAndParseFailures) {
    const struct {
        const char* text; // nullptr: no file
        const char* prefix;
        const char* detail;
    } cases[] = {
        {"bottom_key = 48.0\ntop_key = 84\n", "parse", "`bottom_key` must be an integer, found a float"},
        {"top_key = 84\n", "parse", "missing field `bottom_key`"},
        {"bottom_key = \"48\"\ntop_key = 84\n", "parse", "must be an integer, found a string"},
        {"bottom_key = 48\ntop_key = [84\n", "parse", "TOML parse error at line"},
        {"bottom_key = 48\nbottom_key = 50\ntop_key = 84\n", "parse", "TOML parse error at line"},
        {nullptr, "read", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        test_support::TempDir dir("info");
        if (c.text != nullptr) {
            test_support::write_file(dir / "info.toml", c.text);
        }
        const auto range = load_singer_range(dir.path());
        ASSERT_FALSE(range);
        const std::string head =
            std::string("invalid singer metadata: ") + c.prefix + " `" + (dir / "info.toml").string() + "`: ";
        const std::string text = range.error().message();
        EXPECT_TRUE(text.starts_with(head)) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
        EXPECT_TRUE(std::holds_alternative<engine::Error::SingerMetadata>(range.error().value));
    }
}

// A description file far past any real one (sparse here) is refused by its
// size before a byte of it is held.
TEST(SingerRange, OversizedInfoTomlIsRefusedUnread) {
    test_support::TempDir dir("info");
    const fs::path info = dir / "info.toml";
    test_support::write_file(info, "bottom_key = 48\ntop_key = 84\n");
    fs::resize_file(info, std::uintmax_t{4} << 30);
    const auto range = load_singer_range(dir.path());
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().message(),
              "invalid singer metadata: read `" + info.string() +
                  "`: file is 4294967296 bytes, over the 10485760-byte limit for a voice description");
}

class ModelSetLoad : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }
};

TEST_F(ModelSetLoad, KitBundleLoadsWithEveryStageAndItsRange) {
    auto set = ModelSet::load(engine::onnx::kit::voice_dir(), kit_options());
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_EQ(set->bottom_key, 48);
    EXPECT_EQ(set->top_key, 84);
    EXPECT_TRUE(set->timing.has_value());
    EXPECT_TRUE(set->pitch && set->melspec && set->vocoder);
    EXPECT_FALSE(set->pitch_expression.has_value());
}

// Each contract-breaking variant, swapped into the bundle, gives its stage's
// message; contracts are checked in the order timing, pitch, mel, vocoder.
TEST_F(ModelSetLoad, ContractBreakingVariants) {
    const struct {
        std::vector<std::pair<const char*, const char*>> swaps;
        std::string expected;
    } cases[] = {
        {{{"t_selectron_f32.bin", "t.bin"}},
         "timing model contract violation: input `selectron` expected i64 rank 2, declared Tensor { ty: f32, "
         "dimensions: [1, -1] }"},
        {{{"t_rank1.bin", "t.bin"}},
         "timing model contract violation: output `gluon` expected f32 rank 2, declared Tensor { ty: f32, "
         "dimensions: [-1] }"},
        {{{"p_photon_rank2.bin", "p.bin"}},
         "pitch model contract violation: output `photon` expected f32 rank 1, declared Tensor { ty: f32, "
         "dimensions: [1, -1] }"},
        {{{"s_bins80.bin", "s.bin"}},
         "melspec model contract violation: output `higgs` axis 2 expected dynamic or 100, declared 80"},
        {{{"v_renamed_input.bin", "v.bin"}}, "vocoder model contract violation: missing input `input`"},
        {{{"v_two_inputs.bin", "v.bin"}},
         "vocoder model contract violation: expected 1 input(s), declared 2: [\"input: Tensor { ty: f32, "
         "dimensions: [1, -1, 101] }\", \"speaker: Tensor { ty: f32, dimensions: [1, -1] }\"]"},
        {{{"v_renamed_input.bin", "v.bin"}, {"s_bins80.bin", "s.bin"}, {"p_photon_rank2.bin", "p.bin"}},
         "pitch model contract violation: output `photon` expected f32 rank 1, declared Tensor { ty: f32, "
         "dimensions: [1, -1] }"},
        {{{"v_renamed_input.bin", "v.bin"}, {"t_selectron_f32.bin", "t.bin"}},
         "timing model contract violation: input `selectron` expected i64 rank 2, declared Tensor { ty: f32, "
         "dimensions: [1, -1] }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Bundle bundle;
        for (const auto& [variant, as] : c.swaps) {
            bundle.swap_in(variant, as);
        }
        EXPECT_EQ(load_error(bundle.path(), kit_options()), c.expected);
    }
}

// Without the timing model no t.bin is opened or checked: a missing or a
// contract-breaking one is not noticed, and the bundle has no timing session.
TEST_F(ModelSetLoad, WithoutTimingModel) {
    LoadOptions options = kit_options();
    options.load_timing_model = false;
    Bundle missing;
    fs::remove(missing.dir / "t.bin");
    auto set = ModelSet::load(missing.path(), options);
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_FALSE(set->timing.has_value());
    const std::vector<engine::score::Label> labels =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels/a4.lab")->labels();
    const auto timing = set->infer_timing(labels);
    ASSERT_FALSE(timing);
    EXPECT_EQ(timing.error().message(),
              "timing model is unavailable; reload without timing only supports TimingMode::UseScore");

    Bundle broken;
    broken.swap_in("t_rank1.bin", "t.bin");
    EXPECT_EQ(load_error(broken.path(), options), "loaded");

    // With the timing model a missing t.bin fails its load.
    const std::string error = load_error(missing.path(), kit_options());
    EXPECT_TRUE(error.starts_with("failed to load timing model " + (missing.dir / "t.bin").string() + ": "))
        << error;
}

// The failures of the steps after the range, in load order: the paths of p,
// s and v first (under OpenVINO a missing source fails there), then the
// sessions t, p, s, v, then the pitch-expression text.
TEST_F(ModelSetLoad, FailuresInLoadOrder) {
    Bundle no_pitch;
    fs::remove(no_pitch.dir / "p.bin");
    fs::remove(no_pitch.dir / "t.bin");
    // Sessions load t first.
    EXPECT_TRUE(load_error(no_pitch.path(), kit_options())
                    .starts_with("failed to load timing model " + (no_pitch.dir / "t.bin").string()));
    LoadOptions no_timing = kit_options();
    no_timing.load_timing_model = false;
    EXPECT_TRUE(load_error(no_pitch.path(), no_timing)
                    .starts_with("failed to load pitch model " + (no_pitch.dir / "p.bin").string()));

    Bundle expression;
    LoadOptions bad_expression = kit_options();
    bad_expression.post_pitch.pitch_expression = "not json";
    const std::string error = load_error(expression.path(), bad_expression);
    EXPECT_NE(error, "loaded");
    EXPECT_EQ(error, engine::hooks::PitchExpressionPlan::parse("not json").error().message());

    Bundle bad_range;
    test_support::write_file(bad_range.dir / "info.toml", "bottom_key = 60\ntop_key = 59\n");
    fs::remove(bad_range.dir / "p.bin");
    EXPECT_EQ(load_error(bad_range.path(), kit_options()),
              "invalid singer metadata: expected 0 <= bottom_key <= top_key <= 127, got 60..=59");
}

// A seed loads p.bin seeded: two fresh bundles with one seed give the same
// F0, another seed another one.
TEST_F(ModelSetLoad, PitchSeedReachesThePitchSession) {
    const auto f0_with_seed = [](std::uint32_t seed) {
        LoadOptions options = kit_options();
        options.pitch_seed = seed;
        auto set = ModelSet::load(engine::onnx::kit::voice_dir(), options);
        EXPECT_TRUE(set) << set.error().message();
        return set ? engine::onnx::kit::run(set->pitch.get(),
                                            engine::onnx::kit::acoustic_inputs({440.0f}, {1, 1, 1}), "photon")
                         .values
                   : std::vector<float>{};
    };
    const std::vector<float> first = f0_with_seed(7);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first, f0_with_seed(7));
    EXPECT_NE(first, f0_with_seed(8));
}

TEST_F(ModelSetLoad, PostPitchSettingsAreCopied) {
    LoadOptions options = kit_options();
    options.post_pitch.pitch_influence_amount = 0.25f;
    options.post_pitch.vietnamese_tone_weight = 0.5f;
    options.post_pitch.vietnamese_tone_shape.attack_ms = 33.0f;
    options.post_pitch.plugin_layers->push_back({"layer.one", true});
    auto set = ModelSet::load(engine::onnx::kit::voice_dir(), options);
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_EQ(set->post_pitch.pitch_influence_amount, 0.25f);
    EXPECT_EQ(set->post_pitch.vietnamese_tone_weight, 0.5f);
    EXPECT_EQ(set->post_pitch.vietnamese_tone_shape, options.post_pitch.vietnamese_tone_shape);
    EXPECT_EQ(set->post_pitch.plugin_layers, options.post_pitch.plugin_layers);
}

} // namespace

namespace {

// Which build of the runtime a bundle loads: the first OpenVINO stage picks
// the "openvino" folder beside the executable, any other per-stage provider
// leaves the general one in charge. The real CPU library is placed in one
// folder only, beside a copied probe program; this runtime has no accelerator
// provider, so the accelerated stage then fails to load, naming its model.
TEST(ModelSetRuntime, FolderOfTheRuntimeBuild) {
    const struct {
        const char* name;
        const char* library_folder; // under bin/
        std::vector<std::string> args;
        std::string expected; // "{dir}": the scratch folder
    } cases[] = {
        {"vocoder on OpenVINO GPU: the openvino folder",
         "openvino",
         {"Cpu", "vocoder=OpenVinoGpu"},
         "failed to load vocoder model {dir}/voice/openvino/v.bin: "},
        {"only pitch on CUDA: the executable's own folder",
         "",
         {"Cpu", "pitch=Cuda"},
         "failed to load pitch model {dir}/voice/p.bin: "},
        {"only pitch on CUDA does not look in openvino",
         "openvino",
         {"Cpu", "pitch=Cuda"},
         "failed to load ONNX Runtime from {dir}/voice: ONNX Runtime not found; pass --ort-lib, set "
         "QUILLSTONE_ORT_LIB, or place libonnxruntime.so under `{dir}/bin/runtime_probe`"},
        {"CPU everywhere loads", "", {"Cpu"}, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir("bundle-runtime");
        const fs::path bin = dir / "bin";
        fs::create_directories(bin / c.library_folder);
        fs::copy_file(VELMORA_ONNX_PROBE, bin / "runtime_probe");
        fs::copy_file(engine::onnx::kit::ort_library(), bin / c.library_folder / "libonnxruntime.so");
        fs::create_directories(dir / "voice");
        for (const char* name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
            fs::copy_file(engine::onnx::kit::voice_dir() / name, dir / "voice" / name);
        }
        std::vector<std::string> argv{(bin / "runtime_probe").string(), "bundle", (dir / "voice").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test_support::RunResult result = test_support::run(argv, engine::onnx::kit::with_env({}));
        ASSERT_EQ(result.status, 0) << result.err;
        std::string expected = c.expected;
        for (std::size_t at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
            expected.replace(at, 5, dir.path().string());
        }
        EXPECT_TRUE(result.out.starts_with(expected)) << result.out;
    }
}

} // namespace
