// Loading the pitch model alone: seeded and plain sessions, the settings it
// keeps, its metrics per phrase, a seeded model predicting again and again,
// and a runtime library that is missing.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/pitch_model.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace engine::onnx;

// Keeps the metrics and only counts the progress calls, so a test can tell the two kinds of report
// apart.
struct Metrics final : engine::output::RenderObserver {
    std::vector<engine::output::PhraseMetric> metrics;
    std::size_t updates = 0;
    void progress(const engine::output::PhraseProgressUpdate&) override { ++updates; }
    void inference_metric(const engine::output::PhraseMetric& metric) override { metrics.push_back(metric); }
};

// The tone weight and the plugin layer are set so that a test can find them again on the loaded
// model. Without a seed the model's noise differs from one session to the next.
LoadOptions kit_options(std::optional<std::uint32_t> seed) {
    LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    options.pitch_seed = seed;
    options.post_pitch.vietnamese_tone_weight = 0.5f;
    options.post_pitch.plugin_layers = {{"some.package", true}};
    return options;
}

using engine::onnx::kit::bit_identical;

TEST(PitchModel, SeededSessionsRepeatPlainOnesDoNot) {
    engine::onnx::kit::init_runtime();
    auto score =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels" / "two_phrases.lab");
    ASSERT_TRUE(score);
    // The order matters to the comparisons at the end: entries 0 and 1 come from seed 7, entry 2
    // from no seed. Each is predicted by a model loaded for it alone, so equal tracks can't come
    // from a shared session.
    std::vector<std::vector<float>> tracks;
    for (std::optional<std::uint32_t> seed :
         {std::optional<std::uint32_t>(7), std::optional<std::uint32_t>(7), std::optional<std::uint32_t>()}) {
        auto model = PitchModel::load_with(engine::onnx::kit::voice_dir(), kit_options(seed));
        ASSERT_TRUE(model) << model.error().message();
        EXPECT_EQ(model->range.bottom_key, 48);
        EXPECT_EQ(model->range.top_key, 84);
        EXPECT_EQ(model->post_pitch.vietnamese_tone_weight, 0.5f);
        ASSERT_EQ(model->post_pitch.plugin_layers->size(), 1u);
        Metrics observer;
        auto track = model->infer_with_observer(*score, *score, observer);
        ASSERT_TRUE(track) << track.error().message();
        // One metric for each sung phrase, each with one phone over 50 frames. The pauses, which
        // make up the rest of the 170 frames, bring no metric.
        ASSERT_EQ(observer.metrics.size(), 2u);
        EXPECT_EQ(observer.updates, 0u);
        for (const auto& metric : observer.metrics) {
            EXPECT_EQ(metric.frames, 50u);
            EXPECT_EQ(metric.phones, 1u);
            EXPECT_EQ(metric.process, studio_protocol::InferenceProcess::Pitch);
        }
        tracks.push_back(std::move(*track));
    }
    EXPECT_TRUE(bit_identical(tracks[0], tracks[1]));
    EXPECT_FALSE(bit_identical(tracks[0], tracks[2]));
}

// One seeded model predicting score after score gives each the curve a
// freshly loaded model gives it: A, B, A on one model as A and B on new ones.
TEST(PitchModel, ASeededModelPredictsEachScoreAsAFreshOneDoes) {
    engine::onnx::kit::init_runtime();
    const auto lab = [](const char* name) {
        return engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels" / name);
    };
    const auto a = lab("two_phrases.lab");
    const auto b = lab("a4.lab");
    ASSERT_TRUE(a && b);
    // Gives back an empty track on failure, since a lambda that returns a value can't use ASSERT.
    // Two empty tracks could pass for equal, so the callers below check for emptiness before
    // comparing.
    const auto predict = [](PitchModel& model, const engine::score::Score& score) {
        engine::output::NoopObserver observer;
        auto track = model.infer_with_observer(score, score, observer);
        EXPECT_TRUE(track) << track.error().message();
        return track ? std::move(*track) : std::vector<float>{};
    };
    const auto fresh = [&](const engine::score::Score& score) {
        auto model = PitchModel::load_with(engine::onnx::kit::voice_dir(), kit_options(7));
        EXPECT_TRUE(model) << model.error().message();
        return model ? predict(*model, score) : std::vector<float>{};
    };
    auto model = PitchModel::load_with(engine::onnx::kit::voice_dir(), kit_options(7));
    ASSERT_TRUE(model) << model.error().message();
    // The second run of A comes after B on purpose. If the noise generator went on from where the
    // last score left it, this run would differ from the first.
    const std::vector<float> first_a = predict(*model, *a);
    const std::vector<float> then_b = predict(*model, *b);
    const std::vector<float> again_a = predict(*model, *a);
    ASSERT_FALSE(first_a.empty());
    ASSERT_FALSE(then_b.empty());
    EXPECT_TRUE(bit_identical(again_a, first_a));
    EXPECT_TRUE(bit_identical(first_a, fresh(*a)));
    EXPECT_TRUE(bit_identical(then_b, fresh(*b)));
}

TEST(PitchModel, MissingRuntimeLibraryAndBadExpression) {
    LoadOptions options = kit_options(std::nullopt);
    // Only the library path is wrong; the voice directory is good. The error must name the path
    // that was asked for, and its type must tell a library that can't be loaded from other
    // failures.
    options.ort_lib = "/nonexistent/libonnxruntime.so";
    const auto missing = PitchModel::load_with(engine::onnx::kit::voice_dir(), options);
    ASSERT_FALSE(missing);
    ASSERT_TRUE(std::holds_alternative<engine::Error::NativeRuntimeLoad>(missing.error().value))
        << missing.error().message();
    EXPECT_NE(missing.error().message().find("/nonexistent/libonnxruntime.so"), std::string::npos)
        << missing.error().message();

    // Built again so that the library path is good and the expression is the only thing wrong. A
    // malformed expression already fails the load, before any score is given.
    options = kit_options(std::nullopt);
    options.post_pitch.pitch_expression = "[not a plan";
    EXPECT_FALSE(PitchModel::load_with(engine::onnx::kit::voice_dir(), options));
}

} // namespace
