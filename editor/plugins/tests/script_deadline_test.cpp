// The deadline comparison: whole seconds first, then nanoseconds; a clock
// reading earlier than the start counts as no time elapsed.
#include "editor/plugins/script_deadline.h"

#include <gtest/gtest.h>

namespace editor::plugins {
namespace {

TEST(ScriptDeadline, PassesAtTheLimitNotBefore) {
    struct Case {
        timespec start;
        timespec now;
        timespec timeout;
        bool passed;
    };
    const Case cases[] = {
        {{100, 0}, {110, 0}, {10, 0}, true},
        {{100, 0}, {109, 999'999'999}, {10, 0}, false},
        {{100, 500'000'000}, {110, 499'999'999}, {10, 0}, false}, // borrow across the second
        {{100, 500'000'000}, {110, 500'000'000}, {10, 0}, true},
        {{100, 0}, {100, 250'000'000}, {0, 250'000'000}, true},
        {{100, 0}, {100, 249'999'999}, {0, 250'000'000}, false},
        {{100, 0}, {111, 0}, {10, 900'000'000}, true}, // seconds decide before nanoseconds
        {{100, 0}, {99, 0}, {10, 0}, false},           // clock earlier than the start
        {{100, 0}, {99, 0}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deadline_passed(c.start, c.now, c.timeout), c.passed)
            << c.start.tv_sec << "." << c.start.tv_nsec << " -> " << c.now.tv_sec << "." << c.now.tv_nsec;
    }
}

} // namespace
} // namespace editor::plugins
