/*
 * Maps the command line's model options onto the loaders' options and turns a tone percentage into
 * a weight. Both functions are plain conversions that share no state.
 */
#include "engine/cli/load_options.h"

#include "engine/onnx/thread_count.h"

#include <algorithm>

namespace engine::cli {

onnx::LoadOptions load_options(const ModelArgs& model) {
    onnx::LoadOptions options;
    options.ort_lib = model.ort_lib;
    options.openvino_cache_dir = model.openvino_cache_dir;
    // The parser guarantees at least one thread.
    options.threads = onnx::held_thread_count(model.threads);
    options.provider = model.provider;
    options.timing_provider = model.timing_provider;
    options.pitch_provider = model.pitch_provider;
    options.melspec_provider = model.melspec_provider;
    options.vocoder_provider = model.vocoder_provider;
    // Set for every caller, whichever command is running.
    options.load_timing_model = true;
    return options;
}

std::optional<float> tone_weight_from_percent(float percent) {
    // NaN fails the comparison too.
    if (!(percent > 0.0f)) {
        return std::nullopt;
    }
    // 35 gives 0.35, while 250 gives 2.5 and is cut to 1.
    return std::min(percent / 100.0f, 1.0f);
}

} // namespace engine::cli
