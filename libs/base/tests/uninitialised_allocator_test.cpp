/*
 * Runs a table of ways to fill a base::FloatArray and compares each result with the
 * std::vector<float> it should equal. A row holds a name for the failure trace, a callable that
 * builds the array and the expected values; the loop at the end calls them in turn. Rows about
 * held storage start from an array filled with another value and then cleared, so that a skipped
 * write shows as a mismatch.
 */
#include "base/uninitialised_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace {

constexpr std::size_t kCount = 64;

// Storage that already holds other values: what a vector keeps after
// `clear()`, which every later growth within its capacity writes over.
base::FloatArray cleared_after(float held) {
    // The held value must differ from the one a case writes, or old contents would pass for new
    // ones.
    base::FloatArray array(kCount, held);
    array.clear();
    return array;
}

// Every way of sizing the array that names a value writes that value, also
// over storage that held others; only growth without a value leaves floats
// unwritten.
TEST(FloatArray, WritesTheValueWhereOneIsAskedFor) {
    const std::vector<float> front = {1.0f, 2.0f, 3.0f};
    const struct {
        const char* name;
        std::function<base::FloatArray()> make;
        std::vector<float> expected;
    } cases[] = {
        {"a count and a value", [] { return base::FloatArray(kCount, 0.25f); },
         std::vector<float>(kCount, 0.25f)},
        {"resize with a value over held storage",
         [] {
             base::FloatArray array = cleared_after(9.0f);
             array.resize(kCount, 0.0f);
             return array;
         },
         std::vector<float>(kCount, 0.0f)},
        {"assign over held storage",
         [] {
             base::FloatArray array = cleared_after(9.0f);
             array.assign(kCount, 0.0f);
             return array;
         },
         std::vector<float>(kCount, 0.0f)},
        {"insert of a count and a value over held storage",
         [] {
             base::FloatArray array = cleared_after(9.0f);
             array.insert(array.end(), kCount, 0.0f);
             return array;
         },
         std::vector<float>(kCount, 0.0f)},
        {"resize with a value keeps the values before",
         [&] {
             base::FloatArray array(front.begin(), front.end());
             array.resize(kCount, -7.0f);
             return array;
         },
         [&] {
             // Called on the spot, it gives 1, 2, 3 and then 61 times -7.
             std::vector<float> expected(kCount, -7.0f);
             std::copy(front.begin(), front.end(), expected.begin());
             return expected;
         }()},
        {"growth without a value keeps the values before",
         [&] {
             base::FloatArray array(front.begin(), front.end());
             // Growing from 3 to 64 leaves 61 floats unwritten; the array shrinks back to 3 before
             // it is compared, so that none of them is read.
             array.resize(kCount);
             array.resize(front.size());
             return array;
         },
         front},
        {"a copy over held storage",
         [] {
             const base::FloatArray source(kCount, 4.5f);
             base::FloatArray array = cleared_after(9.0f);
             array = source;
             return array;
         },
         std::vector<float>(kCount, 4.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), c.expected);
    }
}

} // namespace
