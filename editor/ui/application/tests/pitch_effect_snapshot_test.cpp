// Telling a pitch-effect edit of the active voice from an ordinary one: each
// field of the snapshot, the float rules of the amount and the tone weight,
// and the fields that never count.
#include "editor/ui/application/pitch_effect_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace editor::ui {
namespace {

// The base voice of the cases. Each effect field holds a value that an edit can visibly move away
// from, and the fields outside the effects are left for the cases that must not count.
score::VocalCast effect_cast() {
    score::VocalCast cast;
    cast.name = "Mai";
    cast.pitch_influence_enabled = true;
    cast.pitch_influence_amount = 0.5f;
    // At 0.25 neighbouring floats lie about 3e-8 apart, so adding 5e-8 really alters the stored
    // weight by two steps. The case below the epsilon therefore tests the tolerance, not an
    // addition lost in rounding. The amount has no such tolerance: its single step from 0.5, about
    // 6e-8, counts as an edit.
    cast.vietnamese_tone_weight = 0.25f;
    // The two layers differ in both id and switch, so swapping them gives a different list. Only
    // the first has parameters, so giving "fx.drift" a rate adds a new entry instead of changing
    // one.
    cast.plugin_layers = {{"fx.vibrato", true}, {"fx.drift", false}};
    cast.plugin_parameters["fx.vibrato"]["depth"] = base::JsonValue{0.3};
    return cast;
}

TEST(PitchEffectSnapshot, EachFieldOfTheEffectsCountsAndNothingElse) {
    struct Case {
        const char* edit;
        std::function<void(score::VocalCast&)> apply;
        bool changed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"nothing", [](score::VocalCast&) {}, false},
        {"a layer switched off", [](score::VocalCast& c) { c.plugin_layers[0].enabled = false; }, true},
        {"a layer added",
         [](score::VocalCast& c) {
             c.plugin_layers.push_back({"fx.echo", true});
         },
         true},
        {"layers reordered", [](score::VocalCast& c) { std::swap(c.plugin_layers[0], c.plugin_layers[1]); },
         true},
        {"a parameter value",
         [](score::VocalCast& c) { c.plugin_parameters["fx.vibrato"]["depth"] = base::JsonValue{0.4}; },
         true},
        {"a parameter added",
         [](score::VocalCast& c) { c.plugin_parameters["fx.drift"]["rate"] = base::JsonValue{1.0}; }, true},
        {"the influence switch", [](score::VocalCast& c) { c.pitch_influence_enabled = false; }, true},
        {"the amount by a float step",
         [](score::VocalCast& c) { c.pitch_influence_amount = std::nextafter(0.5f, 1.0f); }, true},
        {"a policy appears",
         [](score::VocalCast& c) { c.pitch_influence_policy = language_protocol::PitchInfluencePolicy{}; },
         true},
        {"the tone weight by less than the epsilon",
         [](score::VocalCast& c) { c.vietnamese_tone_weight += 5e-8f; }, false},
        {"the tone weight by more than the epsilon",
         [](score::VocalCast& c) { c.vietnamese_tone_weight += 1e-6f; }, true},
        {"gain, pan, mute and solo",
         [](score::VocalCast& c) {
             c.gain = 0.2f;
             c.pan = -1.0f;
             c.mute = true;
             c.solo = true;
         },
         false},
        {"name, model and language",
         [](score::VocalCast& c) {
             c.name = "Lan";
             c.model_path = "/models/LAN";
             c.language_plugin_id = "lang.other";
         },
         false},
        {"a NaN amount", [nan](score::VocalCast& c) { c.pitch_influence_amount = nan; }, true},
    };
    for (const Case& test : cases) {
        // The snapshot comes from the untouched voice and is compared with an edited copy. Each
        // case builds its own pair, so no edit carries over into the next.
        const score::VocalCast before = effect_cast();
        score::VocalCast after = before;
        test.apply(after);
        EXPECT_EQ(pitch_effects_changed(take_pitch_effects(before), after), test.changed) << test.edit;
    }
}

// NaN is unequal to everything, itself included, so a voice holding one is reported as changed
// even against a snapshot just taken from it.
TEST(PitchEffectSnapshot, ANaNAmountDiffersEvenFromItself) {
    score::VocalCast cast = effect_cast();
    cast.pitch_influence_amount = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(pitch_effects_changed(take_pitch_effects(cast), cast));
}

TEST(PitchEffectSnapshot, PoliciesCompareByValue) {
    score::VocalCast before = effect_cast();
    before.pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
    score::VocalCast same = before;
    // Both sides hold a policy of their own with equal contents, which is no change. A different
    // label alone is one, and so is losing the policy.
    EXPECT_FALSE(pitch_effects_changed(take_pitch_effects(before), same));
    score::VocalCast relabelled = before;
    relabelled.pitch_influence_policy->label = "Softer";
    EXPECT_TRUE(pitch_effects_changed(take_pitch_effects(before), relabelled));
    score::VocalCast gone = before;
    gone.pitch_influence_policy.reset();
    EXPECT_TRUE(pitch_effects_changed(take_pitch_effects(before), gone));
}

} // namespace
} // namespace editor::ui
