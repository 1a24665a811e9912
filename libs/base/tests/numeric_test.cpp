/*
 * Checks number helpers at the values where they are easiest to get wrong: type bounds, ties,
 * signed zeros, NaN, infinities and malformed text. The tests call the functions directly and
 * share no state beyond two constants. Casts and arithmetic clamp at the bounds, while
 * parse_integer answers an out-of-range number with std::nullopt and parse_float lets it become
 * zero or infinity. The argument type matters in the text tests, since float and double need
 * different digits for the same number.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fraction is dropped toward zero, so -2.9 gives -2 and 255.9 still fits a byte as 255. A
// plain static_cast of NaN or of a value beyond the target range is undefined behaviour, so these
// results have to come from explicit checks.
TEST(SaturatingCast, FloatToIntegerClampsAndMapsNanToZero) {
    EXPECT_EQ(base::saturating_cast<std::int32_t>(kNaN), 0);
    EXPECT_EQ(base::saturating_cast<std::int32_t>(kInf), INT32_MAX);
    EXPECT_EQ(base::saturating_cast<std::int32_t>(-kInf), INT32_MIN);
    EXPECT_EQ(base::saturating_cast<std::int32_t>(3e9), INT32_MAX);
    EXPECT_EQ(base::saturating_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(base::saturating_cast<std::uint8_t>(-1.0), 0);
    EXPECT_EQ(base::saturating_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(base::saturating_cast<std::uint8_t>(256.0), 255);
    EXPECT_EQ(base::saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(base::saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
    EXPECT_EQ(base::saturating_cast<std::uint64_t>(1.9e19), UINT64_MAX);
    EXPECT_EQ(base::saturating_cast<std::uint64_t>(9007199254740993.0), 9007199254740992u);
    EXPECT_EQ(base::saturating_cast<std::int16_t>(32767.5f), 32767);
    EXPECT_EQ(base::saturating_cast<std::int16_t>(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(SaturatingCast, IntegerToNarrowerInteger) {
    EXPECT_EQ(base::saturating_cast<std::uint32_t>(std::int64_t{-5}), 0u);
    EXPECT_EQ(base::saturating_cast<std::uint32_t>(std::uint64_t{1} << 40), UINT32_MAX);
    // Converted to a signed type first, UINT64_MAX would be -1 and look in range; the bounds check
    // has to respect signedness.
    EXPECT_EQ(base::saturating_cast<std::int32_t>(std::uint64_t{UINT64_MAX}), INT32_MAX);
    EXPECT_EQ(base::saturating_cast<std::int8_t>(-200), -128);
}

TEST(SaturatingArithmetic, StopsAtTheBounds) {
    EXPECT_EQ(base::saturating_add<std::uint32_t>(UINT32_MAX - 1, 5), UINT32_MAX);
    EXPECT_EQ(base::saturating_sub<std::uint32_t>(3, 5), 0u);
    EXPECT_EQ(base::saturating_add<std::int32_t>(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(base::saturating_sub<std::int32_t>(INT32_MAX, -1), INT32_MAX);
    EXPECT_EQ(base::saturating_sub<std::int32_t>(INT32_MIN, 1), INT32_MIN);
    // The exact product is about -1.38e19, below INT64_MIN at about -9.22e18, so the negative sign
    // of the result selects the lower bound.
    EXPECT_EQ(base::saturating_mul<std::int64_t>(INT64_MAX / 2, -3), INT64_MIN);
    EXPECT_EQ(base::saturating_mul<std::uint64_t>(UINT64_MAX / 2, 3), UINT64_MAX);
    EXPECT_EQ(base::saturating_add<std::int32_t>(40, 2), 42);
}

TEST(Rounding, HalfToEvenAndHalfAwayFromZero) {
    struct Case {
        double value, even, away;
    };
    // 0.49999999999999994 is the largest double below one half: adding 0.5 and taking the floor
    // would give 1. Likewise 4503599627370497 is 2^52 + 1, where adding 0.5 lands on a tie and
    // moves up to the next even integer, so a value that is already whole must come back
    // unchanged.
    const Case cases[] = {{0.5, 0, 1},
                          {1.5, 2, 2},
                          {2.5, 2, 3},
                          {-0.5, -0.0, -1},
                          {-1.5, -2, -2},
                          {-2.5, -2, -3},
                          {2.4999, 2, 2},
                          {1e300, 1e300, 1e300},
                          {0.49999999999999994, 0, 0},
                          {4503599627370497.0, 4503599627370497.0, 4503599627370497.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(base::round_half_even(c.value), c.even) << c.value;
        EXPECT_EQ(base::round_half_away(c.value), c.away) << c.value;
        // Only the even rule is repeated in float. 0.49999999999999994 narrows to 0.5f, a true
        // tie, which still goes to 0 here but would round away to 1 and miss the away column.
        EXPECT_EQ(base::round_half_even(static_cast<float>(c.value)), static_cast<float>(c.even)) << c.value;
    }
    // -0.0 and 0.0 compare equal, so the table cannot show a lost sign; the sign bit has to be
    // asked for.
    EXPECT_TRUE(std::signbit(base::round_half_even(-0.5)));
}

TEST(FloatText, ShortestRoundTripInTheValuesOwnWidth) {
    EXPECT_EQ(base::shortest_text(0.1), "0.1");
    EXPECT_EQ(base::shortest_text(0.1f), "0.1");
    // Widened to double, the float nearest 0.1 is a different number from the double 0.1 and needs
    // 17 digits to be told apart from its neighbours.
    EXPECT_EQ(base::shortest_text(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(base::shortest_text(1.0), "1");
    EXPECT_EQ(base::shortest_text(1e21), "1e+21");
    EXPECT_EQ(base::shortest_text(-0.0), "-0");
    EXPECT_EQ(base::shortest_text(kInf), "inf");
    EXPECT_EQ(base::shortest_fixed_text(1e21), "1000000000000000000000");
    EXPECT_EQ(base::shortest_fixed_text(0.0001f), "0.0001");
    EXPECT_EQ(base::shortest_fixed_text(123.456), "123.456");
    EXPECT_EQ(base::shortest_fixed_text(-0.0), "-0");
    EXPECT_EQ(base::shortest_fixed_text(0.0f), "0");
    // 2^60 is 1152921504606846976, but sixteen digits already identify the double; the places
    // after them are filled with zeros, not with the exact digits.
    EXPECT_EQ(base::shortest_fixed_text(1152921504606846976.0), "1152921504606847000");
    EXPECT_EQ(base::shortest_fixed_text(4732529152.0f), "4732529000");
    EXPECT_EQ(base::shortest_fixed_text(static_cast<double>(4732529152.0f)), "4732529152");
    EXPECT_EQ(base::shortest_fixed_text(-kInf), "-inf");
    EXPECT_EQ(base::shortest_fixed_text(1e-7), "0.0000001");
    EXPECT_EQ(base::shortest_fixed_text(-1.5e-3f), "-0.0015");
    EXPECT_EQ(base::shortest_fixed_text(5e-324), "0." + std::string(323, '0') + "5");
}

} // namespace

namespace {

TEST(ParseInteger, DecimalTextAsIntegerTypesReadIt) {
    EXPECT_EQ(base::parse_integer<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(base::parse_integer<std::uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(base::parse_integer<std::uint64_t>("+2"), 2u);
    EXPECT_EQ(base::parse_integer<std::uint64_t>("007"), 7u);
    EXPECT_EQ(base::parse_integer<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(base::parse_integer<std::int64_t>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(base::parse_integer<std::uint8_t>("255"), 255);
    EXPECT_EQ(base::parse_integer<std::uint8_t>("256"), std::nullopt);
    // "-0" is in this list because the unsigned type takes no minus sign at all; the signed read
    // below accepts it as 0. Blanks are not trimmed, and the whole text has to be a number.
    for (const char* bad : {"", "+", "-", "-0", "+-1", " 1", "1 ", "1_000", "0x10", "1.0"}) {
        EXPECT_EQ(base::parse_integer<std::uint32_t>(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(base::parse_integer<std::int32_t>("-0"), 0);
    EXPECT_EQ(base::parse_integer<std::int32_t>("+-1"), std::nullopt);
}

} // namespace

namespace {

TEST(ParseFloat, DecimalTextAsFloatTypesReadIt) {
    // Exponents out of float range are good input: 1e-60 underflows to 0 and 1e60 becomes
    // infinity, unlike an integer that does not fit.
    const struct {
        const char* text;
        float value;
    } good[] = {{"150", 150.0f}, {"-5", -5.0f},      {"+2.5", 2.5f},      {".5", 0.5f},
                {"5.", 5.0f},    {"1e2", 100.0f},    {"1E-1", 0.1f},      {"0.1", 0.1f},
                {"1e-60", 0.0f}, {"1e60", INFINITY}, {"-inf", -INFINITY}, {"Infinity", INFINITY}};
    for (const auto& c : good) {
        EXPECT_EQ(base::parse_float(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(std::isnan(*base::parse_float("NaN")));
    for (const char* bad : {"", "+", "-", "+-1", " 1", "1 ", "1,5", "0x10", "1e", "five", "1.0f"}) {
        EXPECT_EQ(base::parse_float(bad), std::nullopt) << bad;
    }
}

// Every kind of special value at the edges of a block and in the last,
// short block of a long array; the extremes of finite values pass.
TEST(AllFinite, FindsAnySpecialValueAnywhere) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    const float finite_edges[] = {0.0f, -0.0f, std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::denorm_min()};
    EXPECT_TRUE(base::all_finite({}));
    EXPECT_TRUE(base::all_finite(finite_edges));
    struct Case {
        float value;
        std::size_t at;
    };
    // Positions 4095 and 4096 lie on both sides of a 4096-element boundary. The array of 10007
    // leaves 1815 elements after two such blocks, and 10006 is its very last index.
    const Case cases[] = {{kNan, 0}, {kInf, 4095}, {-kInf, 4096}, {-kNan, 10000}, {kInf, 10006}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<float> values(10007, 0.5f);
        EXPECT_TRUE(base::all_finite(values));
        values[c.at] = c.value;
        EXPECT_FALSE(base::all_finite(values));
    }
}

} // namespace
