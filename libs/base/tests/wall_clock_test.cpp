// The wall clock's counts against the C library's own reading of the time.
#include "base/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

TEST(WallClock, CountsUnitsFromTheUnixEpoch) {
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const std::uint64_t seconds = base::unix_time_now<std::chrono::seconds>();
    const std::uint64_t ms = base::unix_time_now<std::chrono::milliseconds>();
    const std::uint64_t ns = base::unix_time_now<std::chrono::nanoseconds>();
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_GE(ms / 1'000, seconds);
    EXPECT_LE(ms / 1'000, after);
    EXPECT_GE(ns / 1'000'000, ms);
    EXPECT_LE(ns / 1'000'000'000, after);
}

} // namespace
