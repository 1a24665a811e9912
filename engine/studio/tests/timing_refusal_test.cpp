// A timing model whose corrections are not finite, on the studio's path and
// on the command line's: the studio's timing stage fails with the refusal
// the command line's render names as its phrase's cause, and stores nothing.
#include "engine/studio/tests/studio_kit.h"

#include "engine/onnx/zephyron.h"

#include <gtest/gtest.h>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;

class TimingRefusal : public StudioKit {};

TEST_F(TimingRefusal, NonFiniteCorrectionsAreRefusedOnBothPaths) {
    // t_nan.bin multiplies its durations by NaN.
    std::filesystem::copy_file(onnx::kit::variant("t_nan.bin"), voice_ / "t.bin",
                               std::filesystem::copy_options::overwrite_existing);

    store("voice-1", one_note());
    const auto studio =
        engine_.ensure_timing(ensure_request("voice-1", Stage::Timing), "voice-1", cancellation_, emit_);
    ASSERT_FALSE(studio);
    EXPECT_EQ(studio.error().code, FailureCode::Engine);
    EXPECT_EQ(studio.error().message, "non-finite output from timing");
    EXPECT_EQ(sql("SELECT count(*) FROM track_cache WHERE stage = 'timing'"), "0\n");

    onnx::LoadOptions options;
    options.ort_lib = onnx::kit::ort_library();
    auto set = onnx::ModelSet::load(voice_, options);
    ASSERT_TRUE(set) << set.error().message();
    const onnx::Zephyron zephyron{std::move(*set)};
    const auto render = zephyron.render(onnx::kit::label_score("a4.lab"), false);
    ASSERT_FALSE(render);
    EXPECT_EQ(render.error().message(), "failed to render phrase 1 (1..2)");
    const Error::Source source = render.error().source();
    const auto* cause = std::get_if<const Error*>(&source);
    ASSERT_TRUE(cause != nullptr && *cause != nullptr);
    EXPECT_EQ((*cause)->message(), studio.error().message);
}

} // namespace
} // namespace engine::studio
