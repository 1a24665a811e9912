// The random operators of a model and the attributes the runtime needs of
// them. The runtime hands a RandomNormal node's `scale` and a RandomUniform
// node's `low` and `high` to the standard library's distributions unchecked,
// and those end the process on a value they cannot take (a scale that is
// not above 0, a low above its high, a NaN). A model is looked at before the
// runtime gets it, so that such a node is the model's fault, not a crash.
#pragma once

#include "engine/error.h"

#include <expected>
#include <string_view>

namespace engine::onnx {

// RandomNormal, RandomUniform and their "Like" forms.
bool is_random_operation(std::string_view op);

// Every random node of the standard domain in the serialized model `model`,
// those of subgraphs included: RandomNormal(Like) needs `scale` above 0 (its
// default is 1), RandomUniform(Like) needs `low` at most `high` (defaults 0
// and 1). The first node that fails is `Error::ModelContract` for `stage`; a
// model that does not scan is the protobuf reader's error.
std::expected<void, Error> check_random_nodes(std::string_view stage, std::string_view model);

} // namespace engine::onnx
