// The fixed input shapes of each stage at one phrase geometry, and the
// overflow refusals.
#include "engine/onnx/npu_plan.h"

#include <gtest/gtest.h>

namespace {

using namespace engine::onnx;

// Keeps the plan's own order, so one vector comparison checks the count, order, names and
// dimensions of the inputs together.
std::vector<std::string> shapes(const NpuStaticPlan& plan) {
    std::vector<std::string> texts;
    for (const NpuInputShape& input : plan.inputs) {
        texts.push_back(debug_text(input));
    }
    return texts;
}

TEST(NpuStaticPlan, InputsOfEveryStage) {
    // `dims` is pasted in verbatim, so its spacing must match what debug_text prints: "1, 12"
    // becomes `dimensions: [1, 12]`.
    const auto shape = [](const char* name, const char* dims) {
        return std::string("NpuInputShape { name: \"") + name + "\", dimensions: [" + dims + "] }";
    };
    // `stau` and `photon` take the frame count and the other acoustic inputs the phoneme count, so
    // Pitch with 3 and 40 expects five inputs of [1, 3] and one of [1, 40]. Zero counts are
    // accepted: the last case expects a middle dimension of 0.
    const struct {
        NpuStage stage;
        std::size_t phonemes, frames;
        std::vector<std::string> expected;
    } cases[] = {
        {NpuStage::Timing,
         12,
         0,
         {shape("electron", "1, 12"), shape("muon", "1, 12"), shape("tau", "1, 12"),
          shape("selectron", "1, 12")}},
        {NpuStage::Pitch,
         3,
         40,
         {shape("electron", "1, 3"), shape("muon", "1, 3"), shape("tau", "1, 3"), shape("selectron", "1, 3"),
          shape("smuon", "1, 3"), shape("stau", "1, 40")}},
        {NpuStage::Melspec,
         5,
         230,
         {shape("electron", "1, 5"), shape("muon", "1, 5"), shape("tau", "1, 5"), shape("selectron", "1, 5"),
          shape("smuon", "1, 5"), shape("stau", "1, 230"), shape("photon", "1, 230")}},
        {NpuStage::Vocoder, 5, 230, {shape("input", "1, 230, 101")}},
        {NpuStage::Vocoder, 0, 0, {shape("input", "1, 0, 101")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        const auto plan = NpuStaticPlan::create(c.stage, c.phonemes, c.frames);
        // Has to be fatal, because the lines below dereference the plan.
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->phonemes, c.phonemes);
        EXPECT_EQ(plan->frames, c.frames);
        EXPECT_EQ(plan->stage, c.stage);
        EXPECT_EQ(shapes(*plan), c.expected);
    }
}

TEST(NpuStaticPlan, CountsBeyondSigned64BitsAreRefusedPhonemesFirst) {
    // 2^63 is one more than the largest signed 64-bit value. The shift needs a 64-bit std::size_t.
    const std::size_t too_large = std::size_t{1} << 63;
    // With both counts too large, the error names phonemes, which pins the order of the checks.
    // The last case shows that frames are checked even for Timing, whose inputs carry no frame
    // dimension.
    const struct {
        NpuStage stage;
        std::size_t phonemes, frames;
        const char* message;
        const char* debug;
    } cases[] = {
        {NpuStage::Timing, too_large, 1, "NPU phonemes 9223372036854775808 exceeds OpenVINO shape limits",
         "ShapeOverflow { dimension: \"phonemes\", value: 9223372036854775808 }"},
        {NpuStage::Vocoder, too_large, too_large,
         "NPU phonemes 9223372036854775808 exceeds OpenVINO shape limits",
         "ShapeOverflow { dimension: \"phonemes\", value: 9223372036854775808 }"},
        {NpuStage::Timing, 4, too_large, "NPU frames 9223372036854775808 exceeds OpenVINO shape limits",
         "ShapeOverflow { dimension: \"frames\", value: 9223372036854775808 }"},
    };
    for (const auto& c : cases) {
        const auto plan = NpuStaticPlan::create(c.stage, c.phonemes, c.frames);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().message(), c.message);
        EXPECT_EQ(debug_text(plan.error()), c.debug);
    }
    // 2^63 - 1 is the largest count that passes, here for both dimensions at once.
    EXPECT_TRUE(NpuStaticPlan::create(NpuStage::Pitch, too_large - 1, too_large - 1));
    // Built by hand, since create accepts zero frames in the test above; only the two texts are
    // checked here.
    const NpuError zero{NpuError::InvalidGeometry{"frames", 0}};
    EXPECT_EQ(zero.message(), "NPU frames must be non-zero, got 0");
    EXPECT_EQ(debug_text(zero), "InvalidGeometry { dimension: \"frames\", value: 0 }");
}

} // namespace
