#include "engine/hooks/cubic_bezier.h"
#include "test_support/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace engine::hooks {
namespace {

// The CSS easing against exact values written by
// engine/hooks/tests/data/css_cubic_bezier_oracle.py (bisection over Python
// fractions).
TEST(CssCubicBezier, AgreesWithExactOracle) {
    std::ifstream in(VELMORA_SOURCE_DIR "/engine/hooks/tests/data/css_cubic_bezier.txt");
    ASSERT_TRUE(in) << "missing oracle file";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double x1, y1, x2, y2, u, expected;
        ASSERT_TRUE(fields >> x1 >> y1 >> x2 >> y2 >> u >> expected) << line;
        const std::array<float, 4> easing{static_cast<float>(x1), static_cast<float>(y1),
                                          static_cast<float>(x2), static_cast<float>(y2)};
        EXPECT_NEAR(css_cubic_bezier(static_cast<float>(u), easing), expected, 1e-4) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 312);
}

TEST(CssCubicBezier, EndsAndClamp) {
    const std::array<float, 4> ease_out{0.0f, 0.0f, 0.58f, 1.0f};
    // Sixteen halvings never reach the ends exactly: t stays 2^-17 inside.
    EXPECT_NEAR(css_cubic_bezier(0.0f, ease_out), 0.0f, 1e-9);
    EXPECT_NEAR(css_cubic_bezier(1.0f, ease_out), 1.0f, 1e-9);
    // Progress outside 0..1 still gives a height within 0..1.
    EXPECT_GE(css_cubic_bezier(-1.0f, ease_out), 0.0f);
    EXPECT_LE(css_cubic_bezier(2.0f, ease_out), 1.0f);
}

// The parameter-direct curve: u is the curve parameter itself.
TEST(BezierHeight, Values) {
    struct Case {
        float u, y1, y2, expected;
    };
    const Case cases[] = {
        {0.0f, 0.3f, 0.7f, 0.0f},          {1.0f, 0.3f, 0.7f, 1.0f},
        {0.5f, 0.0f, 1.0f, 0.5f},          // 3/8 * 1 + 1/8
        {0.125f, 0.0f, 1.0f, 0.04296875f}, // the attack weight of a one-frame run with 8 attack frames
        {0.5f, 0.0f, 0.0f, 0.125f},        // u^3
        {0.5f, 1.0f, 1.0f, 0.875f},        // 3/8 + 3/8 + 1/8
        {2.0f, 0.0f, 0.0f, 1.0f},          // clamped
        {-1.0f, 0.0f, 0.0f, 0.0f},         // clamped
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(bezier_height(c.u, c.y1, c.y2), c.expected) << c.u << " " << c.y1 << " " << c.y2;
    }
}

} // namespace
} // namespace engine::hooks
