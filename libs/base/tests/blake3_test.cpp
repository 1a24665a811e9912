/*
 * Checks the one-shot and incremental BLAKE3 hashes against each other and against b3sum, an
 * outside oracle. Fixed lengths go through the one-shot call first, then random inputs are fed to
 * a hasher in random pieces. One fixed digest needs no oracle, and the last test goes on updating
 * a hasher that has already given a digest.
 */
#include "base/blake3.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string test_input(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // 251 is prime, so the pattern does not line up with BLAKE3's 1024-byte chunks: byte 1024
        // is 20, not 0, and swapping two full chunks changes the input.
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

using test_support::b3sum;

TEST(Blake3, AgreesWithB3sumOnTheStandardLengths) {
    const std::size_t lengths[] = {0,    1,    1023, 1024, 1025, 2048, 2049, 3072, 3073,  4096,  4097,
                                   5120, 5121, 6144, 6145, 7168, 7169, 8192, 8193, 16384, 31744, 102400};
    for (std::size_t length : lengths) {
        std::string input = test_input(length);
        std::string expected = b3sum(input);
        ASSERT_EQ(expected.size(), 64u) << "b3sum did not run";
        EXPECT_EQ(base::blake3_hex(input), expected) << "length " << length;
    }
}

TEST(Blake3, KnownDigestOfEmptyInput) {
    // Lets the suite fail loudly even where b3sum is absent.
    EXPECT_EQ(base::blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, IncrementalUpdatesAtRandomBoundariesMatchOneShot) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937_64 rng(20261213);
    for (int round = 0; round < 40; ++round) {
        std::size_t length = std::uniform_int_distribution<std::size_t>(0, 40000)(rng);
        std::string input(length, '\0');
        for (char& c : input) {
            c = static_cast<char>(rng());
        }
        base::Blake3Hasher hasher;
        std::size_t pos = 0;
        while (pos < length) {
            std::size_t step = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
            // Keeps the last piece inside the input. A step of 0 is an empty update, which must
            // leave the digest unchanged.
            step = std::min(step, length - pos);
            hasher.update(input.data() + pos, step);
            pos += step;
        }
        EXPECT_EQ(hasher.finalize_hex(), base::blake3_hex(input)) << "length " << length;
        // Rounds 0, 10, 20 and 30 also ask the oracle.
        if (round % 10 == 0) {
            EXPECT_EQ(hasher.finalize_hex(), b3sum(input)) << "length " << length;
        }
    }
}

TEST(Blake3, FinalizeLeavesTheHasherUsable) {
    base::Blake3Hasher hasher;
    hasher.update("abc");
    std::string first = hasher.finalize_hex();
    EXPECT_EQ(first, base::blake3_hex("abc"));
    hasher.update(test_input(20000));
    EXPECT_EQ(hasher.finalize_hex(), base::blake3_hex("abc" + test_input(20000)));
}

} // namespace
