/*
 * Holds the expected inputs and outputs of four stage models as constant tables and compares a
 * session's declarations with them. validate_contract reads one side through declared_outlets,
 * which turns the runtime's C handles into plain DeclaredOutlet values, and passes them to
 * validate_outlet_contract; inputs are checked before outputs are read. The comparison itself
 * needs no session, so it can run on hand-made values. Runtime failures and mismatches alike come
 * back as a ModelContract error that carries the stage.
 */
#include "engine/onnx/contract.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace engine::onnx {

namespace {

// Each entry is {axis, size}, axes counted from 0: kMel fixes axis 0 to 1 and axis 2 to 100,
// leaving axis 1 open. An axis must be below the rank of each outlet that uses the list, because
// validation indexes dims with it.
constexpr FixedAxis kBatch[] = {{0, 1}};
constexpr FixedAxis kMel[] = {{0, 1}, {2, 100}};
constexpr FixedAxis kVocoderInput[] = {{0, 1}, {2, 101}};

constexpr ElementType F32 = ElementType::F32;
constexpr ElementType I64 = ElementType::I64;

// Names are matched exactly, but the order within a table does not matter. The names in one table
// must differ, or one declared outlet could satisfy two entries.
constexpr OutletContract kTimingInputs[] = {
    {"electron", I64, 2, kBatch},
    {"muon", F32, 2, kBatch},
    {"tau", F32, 2, kBatch},
    {"selectron", I64, 2, kBatch},
};
constexpr OutletContract kTimingOutputs[] = {{"gluon", F32, 2, kBatch}};

// `selectron` is F32 here and I64 in the timing table, so the rows cannot simply be shared between
// stages.
constexpr OutletContract kPitchInputs[] = {
    {"electron", I64, 2, kBatch},  {"muon", F32, 2, kBatch},  {"tau", F32, 2, kBatch},
    {"selectron", F32, 2, kBatch}, {"smuon", I64, 2, kBatch}, {"stau", I64, 2, kBatch},
};
// No fixed axes: rank 1 of whatever length passes.
constexpr OutletContract kPitchOutputs[] = {{"photon", F32, 1, {}}};

constexpr OutletContract kMelspecInputs[] = {
    {"electron", I64, 2, kBatch},  {"muon", F32, 2, kBatch},  {"tau", F32, 2, kBatch},
    {"selectron", F32, 2, kBatch}, {"smuon", I64, 2, kBatch}, {"stau", I64, 2, kBatch},
    {"photon", F32, 2, kBatch},
};
constexpr OutletContract kMelspecOutputs[] = {{"higgs", F32, 3, kMel}};

constexpr OutletContract kVocoderInputs[] = {{"input", F32, 3, kVocoderInput}};
constexpr OutletContract kVocoderOutputs[] = {{"output", F32, 1, {}}};

// Spells the wanted type as runtime_element_word does, so both halves of a mismatch message read
// alike.
std::string_view element_word(ElementType element) {
    return element == ElementType::F32 ? "f32" : "i64";
}

ONNXTensorElementDataType runtime_element(ElementType element) {
    return element == ElementType::F32 ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                                       : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
}

// Covers types that no contract asks for, because a mismatch message must name what the model
// really declares, such as f16 where f32 was wanted.
std::string_view runtime_element_word(ONNXTensorElementDataType element) {
    switch (element) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        return "f32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
        return "u8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
        return "i8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
        return "u16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
        return "i16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        return "i32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        return "i64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
        return "String";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
        return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
        return "f16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
        return "f64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
        return "u32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
        return "u64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
        return "bf16";
    default:
        return "other";
    }
}

std::string_view value_kind_word(ONNXType type) {
    switch (type) {
    case ONNX_TYPE_SEQUENCE:
        return "Sequence";
    case ONNX_TYPE_MAP:
        return "Map";
    case ONNX_TYPE_OPAQUE:
        return "Opaque";
    case ONNX_TYPE_SPARSETENSOR:
        return "SparseTensor";
    case ONNX_TYPE_OPTIONAL:
        return "Optional";
    default:
        return "Unknown";
    }
}

Error contract_error(std::string_view stage, std::string message) {
    return Error{Error::ModelContract{stage, std::move(message)}};
}

// Describes one declared outlet from its type information.
std::expected<DeclaredOutlet, std::string> describe(std::string name, const OrtTypeInfo* info) {
    const OrtApi& api = ort();
    DeclaredOutlet outlet;
    outlet.name = std::move(name);
    ONNXType type = ONNX_TYPE_UNKNOWN;
    if (OrtStatus* status = api.GetOnnxTypeFromTypeInfo(info, &type)) {
        return std::unexpected(take_status_message(status));
    }
    // Not a failure yet: the outlet is returned without element or dims, and
    // validate_outlet_contract rejects it when the contract names it.
    if (type != ONNX_TYPE_TENSOR) {
        outlet.tensor = false;
        outlet.type_text = value_kind_word(type);
        return outlet;
    }
    // Points into `info` and is not released here; it is valid while `info` lives.
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (OrtStatus* status = api.CastTypeInfoToTensorInfo(info, &tensor)) {
        return std::unexpected(take_status_message(status));
    }
    std::size_t count = 0;
    OrtStatus* status = api.GetTensorElementType(tensor, &outlet.element);
    // Each call runs only if the one before succeeded, so a single check below handles all three.
    if (status == nullptr) {
        status = api.GetDimensionsCount(tensor, &count);
    }
    if (status == nullptr) {
        // GetDimensions fills a buffer the caller provides, so it must have `count` elements
        // first. A scalar has count 0 and ends with empty dims.
        outlet.dims.resize(count);
        status = api.GetDimensions(tensor, outlet.dims.data(), count);
    }
    if (status != nullptr) {
        return std::unexpected(take_status_message(status));
    }
    // The doubled braces print as single ones: an int64 outlet of dims 1 and 7 reads Tensor { ty:
    // i64, dimensions: [1, 7] }.
    outlet.type_text = fmt::format("Tensor {{ ty: {}, dimensions: [{}] }}",
                                   runtime_element_word(outlet.element), fmt::join(outlet.dims, ", "));
    return outlet;
}

} // namespace

// Built on the first call and shared after that; its spans view the constant tables above, which
// last as long as the program.
const StageContract& timing_contract() {
    static const StageContract contract{kTimingInputs, kTimingOutputs};
    return contract;
}
const StageContract& pitch_contract() {
    static const StageContract contract{kPitchInputs, kPitchOutputs};
    return contract;
}
const StageContract& melspec_contract() {
    static const StageContract contract{kMelspecInputs, kMelspecOutputs};
    return contract;
}
const StageContract& vocoder_contract() {
    static const StageContract contract{kVocoderInputs, kVocoderOutputs};
    return contract;
}

std::expected<std::vector<DeclaredOutlet>, Error> declared_outlets(std::string_view stage,
                                                                   const OrtSession* session, bool outputs) {
    const OrtApi& api = ort();
    OrtAllocator* allocator = nullptr;
    std::size_t count = 0;
    // From here on `status` carries the first runtime failure: it skips the count, stops the loop
    // and is reported after it.
    OrtStatus* status = api.GetAllocatorWithDefaultOptions(&allocator);
    if (status == nullptr) {
        status =
            outputs ? api.SessionGetOutputCount(session, &count) : api.SessionGetInputCount(session, &count);
    }
    std::vector<DeclaredOutlet> declared;
    for (std::size_t i = 0; status == nullptr && i < count; ++i) {
        char* raw_name = nullptr;
        status = outputs ? api.SessionGetOutputName(session, i, allocator, &raw_name)
                         : api.SessionGetInputName(session, i, allocator, &raw_name);
        if (status != nullptr) {
            break;
        }
        // The name is allocated by the runtime, so it is copied and then given back to the same
        // allocator. The result of the free is dropped and cannot fail the listing.
        std::string name = raw_name;
        take_status_message(api.AllocatorFree(allocator, raw_name));
        OrtTypeInfo* raw_info = nullptr;
        status = outputs ? api.SessionGetOutputTypeInfo(session, i, &raw_info)
                         : api.SessionGetInputTypeInfo(session, i, &raw_info);
        if (status != nullptr) {
            break;
        }
        TypeInfo info(raw_info);
        auto outlet = describe(std::move(name), info.get());
        if (!outlet) {
            return std::unexpected(contract_error(stage, std::move(outlet.error())));
        }
        declared.push_back(std::move(*outlet));
    }
    // One failing outlet fails the call; outlets already collected are dropped.
    if (status != nullptr) {
        return std::unexpected(contract_error(stage, take_status_message(status)));
    }
    return declared;
}

std::expected<void, Error> validate_outlet_contract(std::string_view stage, std::string_view side,
                                                    std::span<const DeclaredOutlet> declared,
                                                    std::span<const OutletContract> expected) {
    // With equal counts and distinct expected names, finding each expected name below also proves
    // that nothing extra is declared. A surplus outlet is thus caught here, and the message lists
    // all the declared ones: "expected 1 input(s), declared 2: [...]".
    if (declared.size() != expected.size()) {
        std::string list = "[";
        for (std::size_t i = 0; i < declared.size(); ++i) {
            list += i == 0 ? "" : ", ";
            list += quote_debug(fmt::format("{}: {}", declared[i].name, declared[i].type_text));
        }
        list += "]";
        return std::unexpected(
            contract_error(stage, fmt::format("expected {} {}(s), declared {}: {}", expected.size(), side,
                                              declared.size(), list)));
    }
    for (const OutletContract& want : expected) {
        const DeclaredOutlet* found = nullptr;
        for (const DeclaredOutlet& outlet : declared) {
            if (outlet.name == want.name) {
                found = &outlet;
                break;
            }
        }
        if (found == nullptr) {
            return std::unexpected(contract_error(stage, fmt::format("missing {} `{}`", side, want.name)));
        }
        // Tested before type and rank, since a non-tensor has neither and would give a misleading
        // message.
        if (!found->tensor) {
            return std::unexpected(
                contract_error(stage, fmt::format("{} `{}` is not a tensor", side, want.name)));
        }
        // Rank is settled before the axes, which keeps dims[fixed.axis] in range.
        if (found->element != runtime_element(want.element) || found->dims.size() != want.rank) {
            return std::unexpected(
                contract_error(stage, fmt::format("{} `{}` expected {} rank {}, declared {}", side, want.name,
                                                  element_word(want.element), want.rank, found->type_text)));
        }
        for (const FixedAxis& fixed : want.fixed_axes) {
            const std::int64_t size = found->dims[fixed.axis];
            // A dynamic axis (-1) passes because the model leaves its size open. For `higgs` axis
            // 2, -1 and 100 pass, while 80 gives "axis 2 expected dynamic or 100, declared 80".
            if (size != -1 && size != fixed.size) {
                return std::unexpected(
                    contract_error(stage, fmt::format("{} `{}` axis {} expected dynamic or {}, declared {}",
                                                      side, want.name, fixed.axis, fixed.size, size)));
            }
        }
    }
    return {};
}

std::expected<void, Error> validate_contract(std::string_view stage, const OrtSession* session,
                                             const StageContract& contract) {
    auto inputs = declared_outlets(stage, session, false);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    // `checked` already has this function's return type, so the error passes on unchanged, and the
    // outputs are then not queried.
    if (auto checked = validate_outlet_contract(stage, "input", *inputs, contract.inputs); !checked) {
        return checked;
    }
    auto outputs = declared_outlets(stage, session, true);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    return validate_outlet_contract(stage, "output", *outputs, contract.outputs);
}

} // namespace engine::onnx
