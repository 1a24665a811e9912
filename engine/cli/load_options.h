// From the command line's model options to the options the model loaders
// take.
#pragma once

#include "engine/cli/args.h"
#include "engine/onnx/load_options.h"

#include <optional>

namespace engine::cli {

// The runtime library, OpenVINO cache folder, threads and providers of
// `model`, with the timing model to be loaded; everything else keeps the
// defaults. Nothing is checked here.
onnx::LoadOptions load_options(const ModelArgs& model);

// The tone-shaping weight of a `--vietnamese-tone-weight` percentage: above
// 0 it is the percentage over 100, at most 1; 0, a negative value and NaN
// leave the weight unset.
std::optional<float> tone_weight_from_percent(float percent);

} // namespace engine::cli
