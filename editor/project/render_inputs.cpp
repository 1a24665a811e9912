/*
 * Decides whether a freshly compiled voice may keep the revision of its stored row:
 * stage_with_store passes both definitions here and gives the row the new edit revision when they
 * differ.
 */
#include "editor/project/render_inputs.h"

#include <cmath>
#include <limits>

namespace editor::project {

namespace {

// The bound is absolute and strict. Floats from 1 up lie at least 2^-23 apart, so there only
// identical values pass, while 0.5 and 0.5 + 2^-24 still match. Equal infinities subtract to NaN
// and count as different.
bool close(float a, float b) {
    return std::fabs(a - b) < std::numeric_limits<float>::epsilon();
}

} // namespace

bool same_render_inputs(const project_store::VocalTrackDefinition& a,
                        const project_store::VocalTrackDefinition& b) {
    // A field missing from this chain can change without giving the voice a new row revision, so a
    // new render input must be added here. Thread count and providers count too: definitions alike
    // but for 1 and 4 threads differ.
    return a.schema == b.schema && a.labels == b.labels && a.authored_track == b.authored_track &&
           a.phone_plan == b.phone_plan && a.engine_score == b.engine_score &&
           a.timing_edits == b.timing_edits && a.model_path == b.model_path && a.threads == b.threads &&
           a.provider == b.provider && a.model_id == b.model_id && a.model_version == b.model_version &&
           a.runtime_id == b.runtime_id && a.runtime_version == b.runtime_version &&
           a.timing_provider == b.timing_provider && a.pitch_provider == b.pitch_provider &&
           a.melspec_provider == b.melspec_provider && a.vocoder_provider == b.vocoder_provider &&
           a.pitch_seed == b.pitch_seed && a.pitch_influence_enabled == b.pitch_influence_enabled &&
           close(a.pitch_influence_amount, b.pitch_influence_amount) &&
           a.pitch_influence_policy == b.pitch_influence_policy &&
           close(a.vietnamese_tone_weight, b.vietnamese_tone_weight) &&
           a.vietnamese_tone_shape == b.vietnamese_tone_shape && a.pitch_expression == b.pitch_expression &&
           a.selected_f0_artifact == b.selected_f0_artifact && a.language == b.language &&
           a.language_fallbacks == b.language_fallbacks && a.language_module_id == b.language_module_id &&
           a.language_module_version == b.language_module_version &&
           a.language_module_hash == b.language_module_hash && a.plugin_parameters == b.plugin_parameters &&
           a.plugin_layers == b.plugin_layers && a.plugin_layers_explicit == b.plugin_layers_explicit;
}

} // namespace editor::project
