// The pitch model's own F0 selection: the chain it was loaded with, the same
// as the bundle-level post-pitch step with the same options.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/pitch_model.h"
#include "engine/onnx/pitch_track.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace engine::onnx;

using engine::onnx::kit::bit_identical;

TEST(PitchSelection, RunsTheChainTheModelWasLoadedWith) {
    engine::onnx::kit::init_runtime();
    auto score =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels" / "two_phrases.lab");
    ASSERT_TRUE(score) << score.error().message();

    // Pitch curves on both sung labels: the selection must move the prediction.
    LoadOptions curves;
    curves.ort_lib = engine::onnx::kit::ort_library();
    curves.pitch_seed = 3;
    // One entry for each of the five labels: pause, A4, pause, E5, pause, with {} where there is
    // no curve. The first curve stays at 100 throughout and the second goes from -50 to 50, so
    // both a constant and a changing shift are covered.
    curves.post_pitch.pitch_expression =
        R"([{}, {"points": [[0, 100], [1, 100]]}, {}, {"points": [[0, -50], [1, 50]]}, {}])";
    LoadOptions plain;
    plain.ort_lib = engine::onnx::kit::ort_library();
    plain.pitch_seed = 3;

    // moves says whether the selection should differ from the prediction. Without it, two paths
    // that both did nothing would pass as equal.
    struct Case {
        const char* name;
        LoadOptions options;
        bool moves;
    };
    for (const Case& c : {Case{"pitch curves", curves, true}, Case{"no post-pitch step", plain, false}}) {
        SCOPED_TRACE(c.name);
        auto model = PitchModel::load_with(engine::onnx::kit::voice_dir(), c.options);
        ASSERT_TRUE(model) << model.error().message();
        engine::output::NoopObserver observer;
        auto predicted = model->infer_with_observer(*score, *score, observer);
        ASSERT_TRUE(predicted) << predicted.error().message();
        // Both paths get the very same prediction, so the noise in it can't cause a difference.
        // The model uses the settings it kept at load, while apply_pitch_hooks gets the options
        // and the voice directory afresh.
        auto selected = model->select_f0(*score, *score, *predicted);
        ASSERT_TRUE(selected) << selected.error().message();
        auto hooked =
            apply_pitch_hooks(engine::onnx::kit::voice_dir(), c.options, *score, *score, *predicted);
        ASSERT_TRUE(hooked) << hooked.error().message();
        EXPECT_TRUE(bit_identical(*selected, *hooked));
        EXPECT_EQ(bit_identical(*selected, *predicted), !c.moves);
    }
}

TEST(PitchSelection, APredictionOfTheWrongLengthFails) {
    engine::onnx::kit::init_runtime();
    auto score =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels" / "two_phrases.lab");
    ASSERT_TRUE(score);
    // No post-pitch setting is given, so the length is checked even when there is no step to run.
    LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    auto model = PitchModel::load_with(engine::onnx::kit::voice_dir(), options);
    ASSERT_TRUE(model) << model.error().message();
    const std::vector<float> short_track(10, 220.0f);
    auto refused = model->select_f0(*score, *score, short_track);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("predicted F0 has 10 frames; expected 170"), std::string::npos)
        << refused.error().message();
}

} // namespace
