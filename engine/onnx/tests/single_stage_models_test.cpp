// The whole-score runners: t.bin over every sung phrase of a score, with the
// retimed boundaries checked against an independent Python reading of the
// retiming rule, and v.bin over complete mel and F0 arrays.
#include "engine/onnx/tests/ort_run.h"
#include "engine/onnx/tests/retiming_oracle.h"

#include "engine/onnx/session.h"
#include "engine/onnx/single_stage_models.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using namespace engine::onnx;

class WholeScore : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }

    static Session load(const std::filesystem::path& path) {
        auto session =
            load_session_with_options("test", path, 1, studio_protocol::InferenceProvider::Cpu, std::nullopt);
        EXPECT_TRUE(session) << session.error().message();
        return session ? std::move(*session) : Session{};
    }
    static TimingModel timing(const std::filesystem::path& path) { return {load(path), 48, 84}; }
};

std::string bounds_text(const engine::score::Score& score) {
    std::ostringstream out;
    for (const engine::score::Label& label : score.labels()) {
        out << label.start << ' ' << label.end << '\n';
    }
    return out.str();
}

TEST_F(WholeScore, TimingRetimesSungPhrasesAsTheOracleDoes) {
    const TimingModel model = timing(engine::onnx::kit::voice_dir() / "t.bin");
    for (const char* name : {"a4.lab", "two_phrases.lab", "pauses.lab"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path lab = engine::onnx::kit::data_dir() / "labels" / name;
        auto score = engine::score::Score::from_lab_file(lab);
        ASSERT_TRUE(score) << score.error().message();
        auto retimed = model.infer(*score);
        ASSERT_TRUE(retimed) << retimed.error().message();
        const test_support::RunResult oracle =
            test_support::run_python(engine::onnx::kit::kRetimingOracle, {lab.string()});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        EXPECT_EQ(bounds_text(*retimed), oracle.out);
    }
    // The sung A4 of the one-note label now runs from 0.1 s to 1.2 s.
    auto a4 =
        model.infer(*engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels/a4.lab"));
    ASSERT_TRUE(a4);
    EXPECT_EQ(a4->labels()[1].start, 1'000'000);
    EXPECT_EQ(a4->labels()[1].end, 12'000'000);
}

// Two sung phrases run t.bin twice; the pause between them keeps a zero
// correction: with t.bin's rows cut short, each run is refused on its own.
TEST_F(WholeScore, TimingRunsPerSungPhraseAndChecksEachRun) {
    auto score =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels/two_phrases.lab");
    ASSERT_TRUE(score);
    const std::vector<engine::score::Phrase> phrases = score->phrases();
    ASSERT_EQ(phrases.size(), 5u);
    EXPECT_EQ(std::count_if(phrases.begin(), phrases.end(),
                            [](const engine::score::Phrase& p) { return p.voiced; }),
              2);
    auto retimed = timing(engine::onnx::kit::voice_dir() / "t.bin").infer(*score);
    ASSERT_TRUE(retimed);
    // The pause after the first A4 keeps its start (correction 0); the
    // second A4 starts 0.05 s earlier.
    EXPECT_EQ(retimed->labels()[2].start, score->labels()[2].start);
    EXPECT_EQ(retimed->labels()[3].start, score->labels()[3].start - 500'000);

    const auto short_rows = timing(engine::onnx::kit::variant("t_n_minus_1.bin")).infer(*score);
    ASSERT_FALSE(short_rows);
    EXPECT_EQ(short_rows.error().message(),
              "timing output shape mismatch: expected [1,N], N >= 1, got [1, 0]");
}

TEST_F(WholeScore, TimingGatesOnFrameGeometry) {
    // Two labels of 10 us each: no whole 10 ms frame.
    auto score = engine::score::Score::parse_lab_from(
        "0 100 xx^xx-pau+a=xx/A:xx/E:xx]\n100 200 xx^pau-a+xx=xx/A:xx/E:A4]\n", "input");
    ASSERT_TRUE(score) << score.error().message();
    const auto result = timing(engine::onnx::kit::voice_dir() / "t.bin").infer(*score);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid timing: labels produce no acoustic frames");
}

// A correction too large for a label time fails in the retiming and comes
// back as a timing-application failure with the cause kept.
TEST_F(WholeScore, RetimingFailureKeepsItsCause) {
    test_support::TempDir dir("huge-timing");
    const std::filesystem::path model = dir / "t.bin";
    const test_support::RunResult made = test_support::run_python(R"(
import sys, numpy as np, onnx
from onnx import helper, numpy_helper, TensorProto as T
inputs = [helper.make_tensor_value_info(n, e, [1, "P"]) for n, e in
          (("electron", T.INT64), ("muon", T.FLOAT), ("tau", T.FLOAT), ("selectron", T.INT64))]
graph = helper.make_graph([helper.make_node("Mul", ["tau", "huge"], ["gluon"])], "timing", inputs,
                          [helper.make_tensor_value_info("gluon", T.FLOAT, [1, "P"])],
                          [numpy_helper.from_array(np.array(1e30, np.float32), "huge")])
m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
m.ir_version = 8
onnx.checker.check_model(m)
open(sys.argv[1], "wb").write(m.SerializeToString())
)",
                                                                  {model.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    auto score = engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels/a4.lab");
    const auto result = timing(model).infer(*score);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "failed to apply song-wide timing corrections");
    const engine::Error::Source source = result.error().source();
    const auto* cause = std::get_if<const engine::Error*>(&source);
    ASSERT_NE(cause, nullptr);
    ASSERT_NE(*cause, nullptr);
    EXPECT_EQ((*cause)->message(), "arithmetic overflow while rounding timing boundary");
}

TEST_F(WholeScore, VocoderChecksItsInputsBeforeTheRun) {
    const VocoderModel model{load(engine::onnx::kit::voice_dir() / "v.bin")};
    const std::vector<float> f0{440.0f, 440.0f, 440.0f};
    const auto samples = model.infer(std::vector<float>(300, -5.0f), f0);
    ASSERT_TRUE(samples) << samples.error().message();
    EXPECT_EQ(samples->size(), 1440u);

    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> mel;
        std::vector<float> f0;
        std::string expected;
    } refused[] = {
        {std::vector<float>(301, -5.0f), f0,
         "vocoder model contract violation: mel values 301 do not match 3 F0 frames x 100 bins"},
        {std::vector<float>(299, -5.0f), f0,
         "vocoder model contract violation: mel values 299 do not match 3 F0 frames x 100 bins"},
        // The run would fail as "vocoder": the input check comes first.
        {std::vector<float>(300, -5.0f), {440.0f, inf, 440.0f}, "non-finite output from vocoder input"},
        {std::vector<float>(300, std::numeric_limits<float>::quiet_NaN()), f0,
         "non-finite output from vocoder input"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.expected);
        const auto result = model.infer(c.mel, c.f0);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with(c.expected)) << result.error().message();
    }
}

} // namespace
