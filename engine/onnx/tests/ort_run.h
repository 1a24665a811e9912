// Running a session from the tests: tensors in, float outputs back. The
// engine's own phrase runners come later; this is only what the tests need to
// see what a model computes.
#pragma once

#include "engine/onnx/tests/kit.h"

#include "engine/onnx/ort_binding.h"
#include "engine/onnx/runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace engine::onnx::kit {

// Loads the set-up's runtime into this process (again: a no-op).
inline void init_runtime() {
    // The ASSERT macros return from this helper only, so a caller goes on after a failure here
    // unless it checks for one itself.
    const auto resolved =
        engine::onnx::resolve_runtime(ort_library(), studio_protocol::InferenceProvider::Cpu);
    ASSERT_TRUE(resolved) << engine::format_error_chain(resolved.error());
    const auto initialized = engine::onnx::initialize_runtime(resolved->path);
    ASSERT_TRUE(initialized) << engine::format_error_chain(initialized.error());
}

// The product of `shape` must match the number of elements in `data`, and the vector type held
// there picks the tensor's element type.
struct Input {
    std::string name;
    std::vector<std::int64_t> shape;
    std::variant<std::vector<float>, std::vector<std::int64_t>> data;
};

// `values` is flat, with the last dimension varying fastest. Both members stay empty when the run
// fails.
struct Output {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

// Runs `session` on `inputs` and returns the float output `output_name`.
inline Output run(OrtSession* session, const std::vector<Input>& inputs, const char* output_name) {
    using namespace engine::onnx;
    const OrtApi& api = ort();
    OrtMemoryInfo* raw_memory = nullptr;
    // Checks here are EXPECT, as ASSERT needs a function that returns void.
    EXPECT_EQ(api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory), nullptr);
    MemoryInfo memory(raw_memory);
    std::vector<Value> values;
    // Run pairs names with values by position, so both lists are filled in the same loop pass.
    std::vector<const char*> names;
    std::vector<const OrtValue*> raw_values;
    for (const Input& input : inputs) {
        OrtValue* value = nullptr;
        OrtStatus* status = std::visit(
            [&](const auto& data) {
                using T = typename std::decay_t<decltype(data)>::value_type;
                const auto type = std::is_same_v<T, float> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                                                           : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
                // The tensor borrows the caller's buffer instead of copying it, so `inputs` must
                // outlive the run. The length is in bytes: five int64 values give 40.
                return api.CreateTensorWithDataAsOrtValue(memory.get(), const_cast<T*>(data.data()),
                                                          data.size() * sizeof(T), input.shape.data(),
                                                          input.shape.size(), type, &value);
            },
            input.data);
        // The streamed message is evaluated only when the check fails, so the status is taken only
        // when there is one.
        EXPECT_EQ(status, nullptr) << take_status_message(status);
        values.emplace_back(value);
        names.push_back(input.name.c_str());
        raw_values.push_back(value);
    }
    // A null output pointer makes the runtime allocate the output tensor itself, so its shape need
    // not be known beforehand.
    OrtValue* raw_output = nullptr;
    OrtStatus* status = api.Run(session, nullptr, names.data(), raw_values.data(), raw_values.size(),
                                &output_name, 1, &raw_output);
    Output output;
    if (status != nullptr) {
        // Records a failure without stopping the test; the caller gets an empty Output, which a
        // later comparison of values may report as well.
        ADD_FAILURE() << "run failed: " << take_status_message(status);
        return output;
    }
    Value result(raw_output);
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    EXPECT_EQ(api.GetTensorTypeAndShape(result.get(), &raw_info), nullptr);
    TensorInfo info(raw_info);
    std::size_t rank = 0;
    std::size_t count = 0;
    // The rank comes first, because GetDimensions writes that many entries into a buffer the
    // caller has already sized.
    EXPECT_EQ(api.GetDimensionsCount(info.get(), &rank), nullptr);
    output.shape.resize(rank);
    EXPECT_EQ(api.GetDimensions(info.get(), output.shape.data(), rank), nullptr);
    EXPECT_EQ(api.GetTensorShapeElementCount(info.get(), &count), nullptr);
    float* data = nullptr;
    EXPECT_EQ(api.GetTensorMutableData(result.get(), reinterpret_cast<void**>(&data)), nullptr);
    // `data` points into the tensor behind `result`, so the values are copied out before this
    // function returns. A shape of {1, 5} gives a count of 5.
    output.values.assign(data, data + count);
    return output;
}

// The six inputs that `p.bin` and `s.bin` share: phones with their note F0 in
// Hz as `tau`, and the 1-based phone of each frame as `stau`.
inline std::vector<Input> acoustic_inputs(const std::vector<float>& note_hz,
                                          const std::vector<std::int64_t>& stau) {
    // For note_hz {220, 440} and stau {1, 1, 2, 2, 2} this gives 2 phones and 5 frames: the first
    // five inputs are {1, 2} and `stau` is {1, 5}, with phone 1 on two frames and phone 2 on
    // three.
    const auto phones = static_cast<std::int64_t>(note_hz.size());
    const auto frames = static_cast<std::int64_t>(stau.size());
    return {
        {"electron", {1, phones}, std::vector<std::int64_t>(note_hz.size(), 1)},
        {"muon", {1, phones}, std::vector<float>(note_hz.size(), 0.1f)},
        {"tau", {1, phones}, note_hz},
        {"selectron", {1, phones}, std::vector<float>(note_hz.size(), 0.2f)},
        {"smuon", {1, phones}, std::vector<std::int64_t>(note_hz.size(), 0)},
        {"stau", {1, frames}, stau},
    };
}

} // namespace engine::onnx::kit
