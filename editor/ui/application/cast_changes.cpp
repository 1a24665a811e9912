/*
 * Compares the casts from before and after an edit and reports the channels that need a new
 * render. changed_render_channels walks both lists by index and asks render_relevant_change about
 * each pair, which stops at the first differing field. The two float settings go through
 * floats_apart, while the other fields are compared exactly.
 */
#include "editor/ui/application/cast_changes.h"

#include "editor/ui/application/pitch_effect_snapshot.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

// Strictly greater: a difference equal to kCastFloatEpsilon still counts as unchanged.
bool floats_apart(float a, float b) {
    return std::fabs(a - b) > kCastFloatEpsilon;
}

} // namespace

bool render_relevant_change(const score::VocalCast& before, const score::VocalCast& after) {
    // A field missing from this chain can change without its channel being reported, so a new
    // setting that affects the audio has to be added here.
    return before.cast_id != after.cast_id || before.model_path != after.model_path ||
           before.selected_f0_artifact != after.selected_f0_artifact ||
           floats_apart(before.vietnamese_tone_weight, after.vietnamese_tone_weight) ||
           before.vietnamese_tone_shape != after.vietnamese_tone_shape ||
           before.plugin_parameters != after.plugin_parameters ||
           before.plugin_layers != after.plugin_layers ||
           before.plugin_layers_explicit != after.plugin_layers_explicit ||
           before.pitch_influence_enabled != after.pitch_influence_enabled ||
           floats_apart(before.pitch_influence_amount, after.pitch_influence_amount) ||
           before.pitch_influence_policy != after.pitch_influence_policy ||
           before.pitch_seed != after.pitch_seed || before.language != after.language ||
           before.language_plugin_id != after.language_plugin_id ||
           before.language_fallbacks != after.language_fallbacks;
}

std::vector<score::MidiChannel> changed_render_channels(std::span<const score::VocalCast> before,
                                                        std::span<const score::VocalCast> after) {
    std::vector<score::MidiChannel> changed;
    // A list longer than the 16 channels names no further channel.
    const std::size_t pairs = std::min({before.size(), after.size(), std::size_t{score::kChannelCount}});
    // With 3 casts before and 5 after, only indices 0 to 2 are compared.
    for (std::size_t i = 0; i < pairs; ++i) {
        if (render_relevant_change(before[i], after[i])) {
            changed.emplace_back(static_cast<std::uint8_t>(i));
        }
    }
    return changed;
}

} // namespace editor::ui
