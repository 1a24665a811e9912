/*
 * Copies the pitch-related fields of a cast and later compares them with the cast's current
 * values; a field handled in only one of the two functions would have its edits missed or
 * misjudged.
 */
#include "editor/ui/application/pitch_effect_snapshot.h"

#include <cmath>

namespace editor::ui {

PitchEffectSnapshot take_pitch_effects(const score::VocalCast& cast) {
    PitchEffectSnapshot snapshot;
    snapshot.influence_enabled = cast.pitch_influence_enabled;
    snapshot.influence_amount = cast.pitch_influence_amount;
    snapshot.influence_policy = cast.pitch_influence_policy;
    snapshot.layers = cast.plugin_layers;
    snapshot.parameters = cast.plugin_parameters;
    snapshot.tone_weight = cast.vietnamese_tone_weight;
    return snapshot;
}

bool pitch_effects_changed(const PitchEffectSnapshot& before, const score::VocalCast& after) {
    // Plain float inequality: a NaN on either side counts as a change.
    const bool amount_changed = before.influence_amount != after.pitch_influence_amount;
    // Layers compare in order, so swapping two different ones is a change. Only the tone weight
    // has a tolerance: 0.50 to 0.51 counts, a difference of exactly the epsilon does not.
    return before.layers != after.plugin_layers || before.parameters != after.plugin_parameters ||
           before.influence_enabled != after.pitch_influence_enabled || amount_changed ||
           before.influence_policy != after.pitch_influence_policy ||
           std::fabs(before.tone_weight - after.vietnamese_tone_weight) > kCastFloatEpsilon;
}

} // namespace editor::ui
