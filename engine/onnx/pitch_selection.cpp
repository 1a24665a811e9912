// The pitch model's F0 selection: its predicted track reshaped by the
// post-pitch chain that the model was loaded with.
#include "engine/onnx/pitch_model.h"
#include "engine/onnx/pitch_track.h"

namespace engine::onnx {

std::expected<base::FloatArray, Error> PitchModel::select_f0(const score::Score& score,
                                                             const score::Score& timed,
                                                             std::span<const float> predicted) const {
    const PitchHookSettings settings{
        .influence_enabled = pitch_influence_amount.has_value(),
        .influence_amount = pitch_influence_amount.value_or(0.0f),
        .tone_enabled = vietnamese_tone_weight.has_value(),
        .tone_weight = vietnamese_tone_weight.value_or(0.0f),
        .policy = pitch_influence_policy ? &*pitch_influence_policy : nullptr,
        .tone_shape = vietnamese_tone_shape,
        .plan = pitch_expression ? &*pitch_expression : nullptr,
        .parameters = &plugin_parameters,
        .layers = plugin_layers,
    };
    return select_f0_with_hooks(score, timed, predicted, range, settings);
}

} // namespace engine::onnx
