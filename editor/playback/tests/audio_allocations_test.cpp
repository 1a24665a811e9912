/*
 * Runs the separate allocation probe program and parses the counts it prints, to check that the
 * audio thread neither allocates nor frees memory while playing.
 */
#include "test_support/build_paths.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::playback {
namespace {

TEST(AudioThread, AllocatesAndFreesNothingWhilePlaying) {
    auto result = test_support::run({std::string(VELMORA_BINARY_DIR) + "/tests/audio_allocation_probe"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // No expectation below accepts -1, so a count left unset cannot pass.
    long self_check = -1;
    long callbacks = -1;
    long allocations = -1;
    ASSERT_EQ(std::sscanf(result.out.c_str(), "self-check %ld\ncallbacks %ld\naudio-thread allocations %ld",
                          &self_check, &callbacks, &allocations),
              3)
        << result.out;
    EXPECT_EQ(self_check, 2); // one new, one delete: the counter sees them
    EXPECT_GT(callbacks, 100);
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace editor::playback
