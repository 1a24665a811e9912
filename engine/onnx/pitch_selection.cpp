// The pitch model's F0 selection: its predicted track reshaped by the
// post-pitch chain that the model was loaded with.
#include "engine/onnx/pitch_model.h"
#include "engine/onnx/pitch_track.h"

namespace engine::onnx {

std::expected<base::FloatArray, Error> PitchModel::select_f0(const score::Score& score,
                                                             const score::Score& timed,
                                                             std::span<const float> predicted) const {
    return select_f0_with_hooks(score, timed, predicted, range, post_pitch,
                                pitch_expression ? &*pitch_expression : nullptr);
}

} // namespace engine::onnx
