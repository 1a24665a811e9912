// The tensor contract of each stage model: names, element types, ranks and
// fixed axis sizes of its inputs and outputs. A session is checked against its
// stage's contract right after it is created, before any inference.
#pragma once

#include "engine/error.h"
#include "engine/onnx/ort_binding.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::onnx {

enum class ElementType { F32, I64 };

struct FixedAxis {
    std::size_t axis = 0;
    std::int64_t size = 0;
};

// One expected input or output. Axes not listed as fixed may have any size.
struct OutletContract {
    std::string_view name;
    ElementType element = ElementType::F32;
    std::size_t rank = 0;
    std::span<const FixedAxis> fixed_axes;
};

struct StageContract {
    std::span<const OutletContract> inputs;
    std::span<const OutletContract> outputs;
};

// The contracts of "timing" (t.bin), "pitch" (p.bin), "melspec" (s.bin) and
// "vocoder" (v.bin).
const StageContract& timing_contract();
const StageContract& pitch_contract();
const StageContract& melspec_contract();
const StageContract& vocoder_contract();

// One input or output as the session declares it.
struct DeclaredOutlet {
    std::string name;
    bool tensor = true; // false for sequences, maps and optionals
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> dims; // -1 for a symbolic or unknown axis
    std::string type_text;          // e.g. "Tensor { ty: f32, dimensions: [1, -1] }"
};

// The session's inputs (or outputs) in its own order.
std::expected<std::vector<DeclaredOutlet>, Error> declared_outlets(std::string_view stage,
                                                                   const OrtSession* session, bool outputs);

// Checks one side ("input" or "output"); the first violation is
// `Error::ModelContract` for `stage`.
std::expected<void, Error> validate_outlet_contract(std::string_view stage, std::string_view side,
                                                    std::span<const DeclaredOutlet> declared,
                                                    std::span<const OutletContract> expected);

// Checks the inputs and, when they pass, the outputs of `session`.
std::expected<void, Error> validate_contract(std::string_view stage, const OrtSession* session,
                                             const StageContract& contract);

} // namespace engine::onnx
