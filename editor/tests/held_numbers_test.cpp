// A number from outside is held to its range: one that is not finite takes
// the fallback, a finite one outside the range the nearer end, one inside
// stays; whether it changed.
#include "editor/held_numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace editor {
namespace {

TEST(HeldNumbers, NotFiniteTakesTheFallbackAndOutOfRangeTheNearerEnd) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        double kept;
        bool changed;
    };
    // The range -1..2, fallback 0.5.
    const Case cases[] = {
        {kNaN, 0.5, true},    {kInf, 0.5, true},      {-kInf, 0.5, true},  {1e300, 2.0, true},
        {-1e300, -1.0, true}, {2.0000001, 2.0, true}, {-1.5, -1.0, true},  {2.0, 2.0, false},
        {-1.0, -1.0, false},  {0.25, 0.25, false},    {-0.0, -0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        double value = c.value;
        EXPECT_EQ(hold_in_range(value, -1.0, 2.0, 0.5), c.changed);
        EXPECT_EQ(value, c.kept);
    }
    float minus_zero = -0.0f;
    EXPECT_FALSE(hold_in_range(minus_zero, 0.0f, 1.0f, 1.0f)) << "-0.0 is 0.0";
}

TEST(HeldNumbers, TheNoticeCountsTheNumbers) {
    EXPECT_EQ(held_numbers_notice(3),
              "3 number(s) were not finite or out of range and were reset or clamped");
}

} // namespace
} // namespace editor
