// Every variant of the tiny voice runs on the runtime and shows the trait it
// was made for: extra or missing timing rows, NaN, doubled outputs, mel values
// out of range, vocoder forms for the OpenVINO rewrites.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace engine::onnx;

class KitVariants : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }

    // Loads the variant afresh on each call and runs it for one named output. A failed load is
    // recorded and gives an empty Output, so callers check the size before they index the values.
    static engine::onnx::kit::Output
    run_variant(const char* file, const std::vector<engine::onnx::kit::Input>& inputs, const char* output) {
        auto session = load_session_with_options("variant", engine::onnx::kit::variant(file), 1,
                                                 studio_protocol::InferenceProvider::Cpu, std::nullopt);
        EXPECT_TRUE(session) << (session ? "" : session.error().message());
        return session ? engine::onnx::kit::run(session->get(), inputs, output) : engine::onnx::kit::Output{};
    }
};

std::vector<engine::onnx::kit::Input> kit_timing_inputs(const std::vector<float>& tau) {
    const auto p = static_cast<std::int64_t>(tau.size());
    // The order matters to the Timing test, which replaces the data of selectron by its index, 3.
    return {{"electron", {1, p}, std::vector<std::int64_t>(tau.size(), 1)},
            {"muon", {1, p}, std::vector<float>(tau.size(), 440.0f)},
            {"tau", {1, p}, tau},
            {"selectron", {1, p}, std::vector<std::int64_t>(tau.size(), 0)}};
}

TEST_F(KitVariants, Timing) {
    const std::vector<float> tau{0.5f, 1.0f, 2.0f, 0.25f};
    const engine::onnx::kit::Output plus3 = run_variant("t_n_plus_3.bin", kit_timing_inputs(tau), "gluon");
    EXPECT_EQ(plus3.shape, (std::vector<std::int64_t>{1, 7}));
    // The first four values are -0.1 tau, such as 0.5 giving -0.05; the three extra rows are
    // zeros, making 4 + 3 = 7.
    EXPECT_EQ(plus3.values, (std::vector<float>{-0.05f, -0.1f, -0.2f, -0.025f, 0.0f, 0.0f, 0.0f}));
    const engine::onnx::kit::Output minus1 = run_variant("t_n_minus_1.bin", kit_timing_inputs(tau), "gluon");
    EXPECT_EQ(minus1.shape, (std::vector<std::int64_t>{1, 3}));
    // Same number of values as there are phones, but without the batch axis.
    EXPECT_EQ(run_variant("t_rank1.bin", kit_timing_inputs(tau), "gluon").shape,
              (std::vector<std::int64_t>{4}));
    const engine::onnx::kit::Output nan = run_variant("t_nan.bin", kit_timing_inputs(tau), "gluon");
    // Indexing values 0 and 3 needs all four to be there, so a wrong count ends the test.
    ASSERT_EQ(nan.values.size(), 4u);
    EXPECT_TRUE(std::isnan(nan.values[0]) && std::isnan(nan.values[3]));

    std::vector<engine::onnx::kit::Input> f32_selectron = kit_timing_inputs(tau);
    // Only the element type changes from int64 to float; the name and the shape stay as they were.
    f32_selectron[3].data = std::vector<float>(tau.size(), 0.0f);
    EXPECT_EQ(run_variant("t_selectron_f32.bin", f32_selectron, "gluon").values.size(), 4u);
}

TEST_F(KitVariants, Pitch) {
    const std::vector<float> notes{0.0f, 440.0f};
    // Frame 0 is the pause and frames 1 to 3 are the 440 Hz phone, so the checks below look at a
    // sounding frame.
    const std::vector<std::int64_t> stau{1, 2, 2, 2};
    EXPECT_EQ(
        run_variant("p_seeded.bin", engine::onnx::kit::acoustic_inputs(notes, stau), "photon").values.size(),
        4u);
    const engine::onnx::kit::Output branch =
        run_variant("p_if.bin", engine::onnx::kit::acoustic_inputs(notes, stau), "photon");
    ASSERT_EQ(branch.values.size(), 4u);
    EXPECT_NEAR(branch.values[2], 440.0f, 3.0f); // the batch-one branch passes the F0 through
    EXPECT_EQ(
        run_variant("p_photon_rank2.bin", engine::onnx::kit::acoustic_inputs(notes, stau), "photon").shape,
        (std::vector<std::int64_t>{1, 4}));
    const engine::onnx::kit::Output times5 =
        run_variant("p_times5.bin", engine::onnx::kit::acoustic_inputs(notes, stau), "photon");
    ASSERT_EQ(times5.values.size(), 4u);
    // Five times 440 is 2200 Hz. The tolerance is also five times the 3 Hz used above, since the
    // factor scales any deviation with the note.
    EXPECT_NEAR(times5.values[1], 2200.0f, 15.0f); // beyond the pitch stage's 2000 Hz ceiling
}

TEST_F(KitVariants, Mel) {
    const std::vector<float> notes{440.0f};
    const std::vector<std::int64_t> stau{1, 1};
    std::vector<engine::onnx::kit::Input> inputs = engine::onnx::kit::acoustic_inputs(notes, stau);
    // One phone covers both frames, so photon needs two values although notes has one.
    inputs.push_back({"photon", {1, 2}, std::vector<float>{440.0f, 440.0f}});
    EXPECT_EQ(run_variant("s_bins80.bin", inputs, "higgs").shape, (std::vector<std::int64_t>{1, 2, 80}));
    const engine::onnx::kit::Output wide = run_variant("s_out_of_range.bin", inputs, "higgs");
    // Two frames of 100 bins. The checks below read the first and the last bin of frame 0.
    ASSERT_EQ(wide.values.size(), 200u);
    // By the ordinary mel formula a 440 Hz frame runs from -5 to about -3.57, so neither this
    // bound nor the one below could be met by the plain model.
    EXPECT_LT(wide.values.front(), -7.0f);
    EXPECT_GT(wide.values[99], 1.0f);
}

std::vector<float> frames_at(float f0, std::size_t frames) {
    // The fill sets every mel bin to -5; the loop then overwrites just the last column of each row
    // with the F0.
    std::vector<float> input(frames * 101, -5.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        input[f * 101 + 100] = f0;
    }
    return input;
}

TEST_F(KitVariants, VocoderForms) {
    const std::vector<float> input = frames_at(440.0f, 4);
    // The path climbs out of the variants folder to the bundle's own vocoder, whose samples the
    // forms below are measured against.
    const engine::onnx::kit::Output reference =
        run_variant("../voice/v.bin", {{"input", {1, 4, 101}, input}}, "output");
    // Four frames at 480 samples each. The test stops on a mismatch, as the comparisons would then
    // mean nothing.
    ASSERT_EQ(reference.shape, (std::vector<std::int64_t>{1920}));

    const struct {
        const char* file;
        std::vector<engine::onnx::kit::Input> inputs;
        std::vector<std::int64_t> shape;
        // False for the form that gives 3840 samples, twice the reference length: the two cannot
        // be equal, so only its shape is checked.
        bool same_samples;
    } cases[] = {
        {"v_two_inputs.bin",
         {{"input", {1, 4, 101}, input}, {"speaker", {1, 1}, std::vector<float>{0.0f}}},
         {1920},
         true},
        {"v_renamed_input.bin", {{"mel", {1, 4, 101}, input}}, {1920}, true},
        {"v_no_squeeze.bin", {{"input", {1, 4, 101}, input}}, {1920}, true},
        {"v_squeeze_axes.bin", {{"input", {1, 4, 101}, input}}, {1920}, true},
        // A linear resize of the one-wide F0 axis changes no sample.
        {"v_resize.bin", {{"input", {1, 4, 101}, input}}, {1920}, true},
        {"v_resize_122.bin", {{"input", {1, 4, 101}, input}}, {3840}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const engine::onnx::kit::Output out = run_variant(c.file, c.inputs, "output");
        EXPECT_EQ(out.shape, c.shape);
        if (c.same_samples) {
            // Compared without tolerance: these forms may change how the graph is written, but not
            // a single sample.
            EXPECT_EQ(out.values, reference.values);
        }
    }
}

} // namespace
