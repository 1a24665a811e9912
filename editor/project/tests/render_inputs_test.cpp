// Which differences between two track definitions count as render changes.
#include "editor/project/render_inputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace editor::project {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using Definition = project_store::VocalTrackDefinition;

// Each row edits one field of a default definition and says whether the result still counts as the
// same render input. The epsilon rows rest on float epsilon being 2^-23: a change of 0x1p-24f,
// half of it, is ignored, while 0x1p-23f already counts.
TEST(RenderInputs, EveryFieldButTheMixSettingsCounts) {
    struct Case {
        const char* name;
        // Applied to a copy of the default definition, so a row that expects a difference must set
        // a value other than the default.
        std::function<void(Definition&)> edit;
        bool same;
    };
    const Case cases[] = {
        {"nothing", [](Definition&) {}, true},
        {"gain", [](Definition& d) { d.gain = 0.1f; }, true},
        {"pan", [](Definition& d) { d.pan = 1.0f; }, true},
        {"mute", [](Definition& d) { d.mute = true; }, true},
        {"solo", [](Definition& d) { d.solo = true; }, true},
        {"schema", [](Definition& d) { d.schema = "velmora.track/v1"; }, false},
        {"labels", [](Definition& d) { d.labels = "0 1 a\n"; }, false},
        {"phone plan", [](Definition& d) { d.phone_plan.emplace(); }, false},
        {"timing edits",
         [](Definition& d) {
             // The smallest nonzero edit of a single phone is enough to count.
             d.timing_edits = {{"p0", 1}};
         },
         false},
        {"model path", [](Definition& d) { d.model_path = "/m"; }, false},
        {"threads", [](Definition& d) { d.threads += 1; }, false},
        {"model version", [](Definition& d) { d.model_version = "1"; }, false},
        {"vocoder provider", [](Definition& d) { d.vocoder_provider = "cuda"; }, false},
        {"seed", [](Definition& d) { d.pitch_seed = 1; }, false},
        {"policy", [](Definition& d) { d.pitch_influence_policy.emplace(); }, false},
        {"amount below epsilon", [](Definition& d) { d.pitch_influence_amount = 0x1p-24f; }, true},
        {"amount by epsilon", [](Definition& d) { d.pitch_influence_amount = 0x1p-23f; }, false},
        {"amount NaN", [](Definition& d) { d.pitch_influence_amount = kNaN; }, false},
        {"weight below epsilon", [](Definition& d) { d.vietnamese_tone_weight = -0x1p-24f; }, true},
        {"weight by epsilon", [](Definition& d) { d.vietnamese_tone_weight = -0x1p-23f; }, false},
        {"weight NaN", [](Definition& d) { d.vietnamese_tone_weight = kNaN; }, false},
        {"tone shape", [](Definition& d) { d.vietnamese_tone_shape.easing[3] = 0.99f; }, false},
        {"pitch expression", [](Definition& d) { d.pitch_expression = "{}"; }, false},
        {"selected F0", [](Definition& d) { d.selected_f0_artifact = "a"; }, false},
        {"fallbacks", [](Definition& d) { d.language_fallbacks = {"en"}; }, false},
        {"module hash", [](Definition& d) { d.language_module_hash = "h"; }, false},
        {"parameters", [](Definition& d) { d.plugin_parameters["p"]["k"] = base::JsonValue{}; }, false},
        {"layers",
         [](Definition& d) {
             // A layer listed with the flag false still counts, because the lists differ.
             d.plugin_layers = {{"p", false}};
         },
         false},
        {"explicit layers", [](Definition& d) { d.plugin_layers_explicit = true; }, false},
    };
    for (const Case& c : cases) {
        Definition a;
        Definition b = a;
        c.edit(b);
        // Both argument orders are checked because the comparison must be symmetric. With the
        // weight at -0x1p-23f the difference is negative one way and positive the other, so a
        // comparison that forgot the absolute value would fail in one order.
        EXPECT_EQ(same_render_inputs(a, b), c.same) << c.name;
        EXPECT_EQ(same_render_inputs(b, a), c.same) << c.name;
    }
    // NaN never equals itself, so a definition that holds one differs even when the same object is
    // passed on both sides. No tolerance applies here.
    Definition nan_both;
    nan_both.pitch_influence_amount = kNaN;
    EXPECT_FALSE(same_render_inputs(nan_both, nan_both));
}

} // namespace
} // namespace editor::project
