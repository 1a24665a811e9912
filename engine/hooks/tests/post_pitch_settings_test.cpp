// A definition's post-pitch settings as the render reads them and as the
// post-pitch stage's cache key does, and the plan of their pitch expression.
#include "engine/hooks/post_pitch_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace engine::hooks {
namespace {

using project_store::VocalTrackDefinition;

// A case sets up one definition and states what both readings must give. The render reading is
// clamped and drops the tone weight and shape when a policy is present. The cache key reading
// keeps the stored numbers as they are.
TEST(PostPitchSettings, ReadingsOfADefinition) {
    const language_protocol::PitchInfluencePolicy policy{.id = "vendor.vi", .version = "2"};
    // An attack of 40 ms sets this shape apart from the default, so the test can tell a copied
    // shape from one left at its default.
    const project_store::VietnameseToneShape shape{.attack_ms = 40.0f};
    struct Expected {
        std::optional<float> amount;
        bool policy;
        std::optional<float> weight;
        bool shape; // the definition's, else the default
    };
    struct Case {
        const char* name;
        std::function<void(VocalTrackDefinition&)> set;
        Expected render;
        Expected key;
    };
    const Case cases[] = {
        {"policy with the hook on",
         [&](VocalTrackDefinition& d) {
             d.pitch_influence_policy = policy;
             d.pitch_influence_enabled = true;
             // The amount 1.5 lies above the range, so the render sees 1.0 while the key keeps
             // 1.5.
             d.pitch_influence_amount = 1.5f;
             d.vietnamese_tone_weight = 0.4f;
         },
         {1.0f, true, std::nullopt, false},
         {1.5f, true, 0.4f, true}},
        {"policy with the hook off",
         [&](VocalTrackDefinition& d) {
             // The enabled flag is left alone here, so the amount 0.5 is dropped from both
             // readings. The policy itself stays, and still displaces the tone weight for the
             // render.
             d.pitch_influence_policy = policy;
             d.pitch_influence_amount = 0.5f;
             d.vietnamese_tone_weight = 0.4f;
         },
         {std::nullopt, true, std::nullopt, false},
         {std::nullopt, true, 0.4f, true}},
        {"no policy",
         [&](VocalTrackDefinition& d) {
             d.pitch_influence_enabled = true;
             d.pitch_influence_amount = 0.5f;
             // With no policy the weight reaches the render, clamped from 1.5 to 1.0.
             d.vietnamese_tone_weight = 1.5f;
         },
         {std::nullopt, false, 1.0f, true},
         {0.5f, false, 1.5f, true}},
        {"a weight below 0",
         [&](VocalTrackDefinition& d) { d.vietnamese_tone_weight = -0.5f; },
         {std::nullopt, false, 0.0f, true},
         {std::nullopt, false, -0.5f, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh definition per case keeps one case's fields from leaking into the next.
        VocalTrackDefinition definition;
        definition.vietnamese_tone_shape = shape;
        c.set(definition);
        for (auto [reading, expected] :
             {std::pair{PostPitchReading::Render, c.render}, {PostPitchReading::CacheKey, c.key}}) {
            SCOPED_TRACE(reading == PostPitchReading::Render ? "render" : "cache key");
            const PostPitchSettings settings = post_pitch_settings(definition, reading);
            EXPECT_EQ(settings.pitch_influence_amount, expected.amount);
            EXPECT_EQ(settings.pitch_influence_policy.has_value(), expected.policy);
            EXPECT_EQ(settings.vietnamese_tone_weight, expected.weight);
            EXPECT_EQ(settings.vietnamese_tone_shape,
                      expected.shape ? shape : project_store::VietnameseToneShape{});
        }
    }

    // The clamp keeps a weight that is no number, for the chain to refuse.
    VocalTrackDefinition not_a_number;
    not_a_number.vietnamese_tone_weight = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(
        std::isnan(*post_pitch_settings(not_a_number, PostPitchReading::Render).vietnamese_tone_weight));

    // The layers: always set for the render; for the key only when the
    // definition chose them or lists any.
    VocalTrackDefinition layered;
    EXPECT_EQ(post_pitch_settings(layered, PostPitchReading::Render).plugin_layers,
              std::vector<project_store::PluginLayer>{});
    // This asks whether the optional is set, not whether the list is empty.
    EXPECT_FALSE(post_pitch_settings(layered, PostPitchReading::CacheKey).plugin_layers);
    // The flag with an empty list must still give a set value, so that choosing no layers differs
    // from not choosing.
    layered.plugin_layers_explicit = true;
    EXPECT_TRUE(post_pitch_settings(layered, PostPitchReading::CacheKey).plugin_layers);
    // With the flag cleared again, the nonempty list alone has to make the key carry the layers.
    layered.plugin_layers_explicit = false;
    layered.plugin_layers = {{"a", false}};
    for (PostPitchReading reading : {PostPitchReading::Render, PostPitchReading::CacheKey}) {
        EXPECT_EQ(post_pitch_settings(layered, reading).plugin_layers, layered.plugin_layers);
    }
}

TEST(PostPitchSettings, PlanOfThePitchExpression) {
    PostPitchSettings settings;
    // No expression is a success holding no plan, not an error.
    EXPECT_EQ(pitch_expression_plan(settings).value(), std::nullopt);
    settings.pitch_expression = R"({"notes": [{"note_id": "n1"}]})";
    const auto plan = pitch_expression_plan(settings);
    // The result has two levels: the outer one tells success from failure, the inner one whether
    // there is a plan.
    ASSERT_TRUE(plan && *plan);
    EXPECT_EQ((*plan)->size(), 1u);
    // Text that is set must parse. The last entry is well-formed JSON but repeats the note id n1,
    // which is refused too.
    for (const char* text : {"", "{not json", R"({"notes": [{"note_id": "n1"}, {"note_id": "n1"}]})"}) {
        settings.pitch_expression = text;
        const auto refused = pitch_expression_plan(settings);
        ASSERT_FALSE(refused) << text;
        // The message must equal the parser's own, so the wrapper may not reword it.
        EXPECT_EQ(refused.error().message(), PitchExpressionPlan::parse(text).error().message());
    }
}

} // namespace
} // namespace engine::hooks
