// The deadline comparison: the limit passes at the instant it is reached, not
// a nanosecond before; a clock reading earlier than the start counts as no
// time elapsed.
#include "editor/plugins/script_deadline.h"

#include <gtest/gtest.h>

namespace editor::plugins {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// The instant `s` seconds and `ns` nanoseconds into the clock.
base::MonotonicInstant at(std::int64_t s, std::int64_t ns) {
    return base::MonotonicInstant(seconds(s) + nanoseconds(ns));
}

TEST(ScriptDeadline, PassesAtTheLimitNotBefore) {
    struct Case {
        base::MonotonicInstant start;
        base::MonotonicInstant now;
        nanoseconds timeout;
        bool passed;
    };
    const Case cases[] = {
        {at(100, 0), at(110, 0), seconds(10), true},
        {at(100, 0), at(109, 999'999'999), seconds(10), false},
        {at(100, 500'000'000), at(110, 499'999'999), seconds(10), false}, // across the second
        {at(100, 500'000'000), at(110, 500'000'000), seconds(10), true},
        {at(100, 0), at(100, 250'000'000), nanoseconds(250'000'000), true},
        {at(100, 0), at(100, 249'999'999), nanoseconds(250'000'000), false},
        {at(100, 0), at(111, 0), seconds(10) + nanoseconds(900'000'000), true},
        {at(100, 0), at(99, 0), seconds(10), false}, // clock earlier than the start
        {at(100, 0), at(99, 0), nanoseconds(0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deadline_passed(c.start, c.now, c.timeout), c.passed)
            << c.start.time_since_epoch().count() << " -> " << c.now.time_since_epoch().count() << " within "
            << c.timeout.count();
    }
}

} // namespace
} // namespace editor::plugins
