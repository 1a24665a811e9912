// The wall clock's counts against the C library's own reading of the real-time clock.
#include "base/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

// The whole seconds of the system's real-time clock. Not time(): the C
// library reads it from the clock's coarse copy, which trails the clock by up
// to a tick, so just after a second begins it still gives the one before.
std::uint64_t clock_seconds() {
    timespec now{};
    EXPECT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    return static_cast<std::uint64_t>(now.tv_sec);
}

TEST(WallClock, CountsUnitsFromTheUnixEpoch) {
    const std::uint64_t before = clock_seconds();
    const std::uint64_t seconds = base::unix_time_now<std::chrono::seconds>();
    const std::uint64_t ms = base::unix_time_now<std::chrono::milliseconds>();
    const std::uint64_t ns = base::unix_time_now<std::chrono::nanoseconds>();
    const std::uint64_t after = clock_seconds();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_GE(ms / 1'000, seconds);
    EXPECT_LE(ms / 1'000, after);
    EXPECT_GE(ns / 1'000'000, ms);
    EXPECT_LE(ns / 1'000'000'000, after);
}

} // namespace
