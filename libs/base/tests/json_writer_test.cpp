// Number forms of the JSON writer: the shortest digits that read back to the
// same value in the value's own width, positional (padded with zeros) up to
// 21 digits before the point, with an exponent beyond.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

template <class F> std::string json_float(F value) {
    std::string out;
    base::append_json_float(out, value);
    return out;
}

TEST(JsonWriter, FloatsAreShortestDigitsPaddedWithZeros) {
    const std::pair<double, std::string> doubles[] = {
        {120.0, "120.0"},
        {0.5, "0.5"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        // Whole values past 2^53: not their exact digits (2^60 is ...976).
        {1152921504606846976.0, "1152921504606847000.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e21"},
        {1.5e300, "1.5e300"},
        {0.000001, "0.000001"},
        {1.5e-7, "1.5e-7"},
    };
    for (const auto& [value, written] : doubles) {
        EXPECT_EQ(json_float(value), written) << written;
    }
    // 32-bit values are shortened in 32 bits.
    const std::pair<float, std::string> floats[] = {
        {4732529152.0f, "4732529000.0"},
        {0.58f, "0.58"},
        {16777217.0f, "16777216.0"},
        {3.4028235e38f, "3.4028235e38"},
    };
    for (const auto& [value, written] : floats) {
        EXPECT_EQ(json_float(value), written) << written;
    }
}

} // namespace
