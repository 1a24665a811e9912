/*
 * Produces a changed copy of a seed input for fuzzing, fully determined by the seed bytes and an
 * index, so a given result can be made again from those two. The index sets up a small random
 * generator, which then drives one to four edits applied one after another to the same buffer.
 * Every choice draws from that one generator, so adding, removing or reordering a draw changes
 * what existing indexes produce.
 */
#include "fuzz/driver/byte_mutator.h"

#include <algorithm>
#include <array>

namespace fuzz {

namespace {

// SplitMix64: small, fast and fully determined by its state.
struct MutationRandom {
    std::uint64_t state;

    // The state moves on by an odd constant, so it passes through all 2^64 values before
    // repeating. The shifts and multiplications scramble a copy and leave the state itself alone.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound); bound must not be 0.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

constexpr std::array<std::uint8_t, 8> kBoundaryBytes = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0A, 0x22, 0x5C};
constexpr std::array<std::uint32_t, 8> kBoundaryWords = {0,          1,          0x7F,       0x80,
                                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x01000001};

void write_boundary_word(std::vector<std::uint8_t>& bytes, MutationRandom& random) {
    const std::size_t width = random.below(2) == 0 ? 2 : 4;
    // Leaves the buffer as it is when the word can't fit, which also keeps the subtraction below
    // from wrapping around.
    if (bytes.size() < width) {
        return;
    }
    const std::uint32_t word = kBoundaryWords[random.below(kBoundaryWords.size())];
    const bool big_endian = random.below(2) == 0;
    // The added 1 makes the last fitting position reachable: with 4 bytes and width 4 the bound is
    // 1, so the position is 0.
    const std::size_t at = random.below(bytes.size() - width + 1);
    for (std::size_t i = 0; i < width; ++i) {
        // For width 4, big-endian order uses shifts 24, 16, 8, 0 and little-endian the reverse.
        // With width 2 just the low 16 bits are written, so 0x7FFFFFFF becomes FF FF.
        const std::size_t shift = 8 * (big_endian ? width - 1 - i : i);
        bytes[at + i] = static_cast<std::uint8_t>(word >> shift);
    }
}

// Requires bytes.size() to be at most limit, as the unsigned differences below would wrap
// otherwise. The two cases that grow the buffer cap their count to keep this true for the next
// edit.
void edit_once(std::vector<std::uint8_t>& bytes, std::size_t limit, MutationRandom& random) {
    switch (random.below(7)) {
    case 0: // flip one bit
        if (!bytes.empty()) {
            bytes[random.below(bytes.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
        }
        break;
    case 1: // a boundary byte
        if (!bytes.empty()) {
            bytes[random.below(bytes.size())] = kBoundaryBytes[random.below(kBoundaryBytes.size())];
        }
        break;
    case 2:
        write_boundary_word(bytes, random);
        break;
    case 3: { // insert random bytes
        // Between 1 and 8 bytes, or fewer near the limit; at the limit the count is 0 and nothing
        // is inserted.
        const std::size_t count = std::min<std::size_t>(1 + random.below(8), limit - bytes.size());
        const std::size_t at = random.below(bytes.size() + 1);
        for (std::size_t i = 0; i < count; ++i) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<std::uint8_t>(random.next()));
        }
        break;
    }
    case 4: { // delete a span
        if (bytes.empty()) {
            break;
        }
        const std::size_t at = random.below(bytes.size());
        // Removes at least 1 and at most 16 bytes without passing the end: with 10 bytes and
        // position 7, the count is 1 to 3.
        const std::size_t count = 1 + random.below(std::min<std::size_t>(bytes.size() - at, 16));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
    }
    case 5: { // repeat a span in place
        if (bytes.empty()) {
            break;
        }
        const std::size_t at = random.below(bytes.size());
        const std::size_t count = std::min<std::size_t>(
            1 + random.below(std::min<std::size_t>(bytes.size() - at, 64)), limit - bytes.size());
        // Copied first because a vector can't insert a range of its own elements; growing or
        // shifting would invalidate the iterators.
        const std::vector<std::uint8_t> span(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), span.begin(), span.end());
        break;
    }
    default: // cut the end off
        if (!bytes.empty()) {
            // The new length is below the old one, so at least one byte goes, and the buffer may
            // end up empty.
            bytes.resize(random.below(bytes.size()));
        }
        break;
    }
}

} // namespace

std::vector<std::uint8_t> mutate(std::span<const std::uint8_t> seed, std::uint64_t index) {
    // The multiplier is odd, so different indexes give different starting states modulo 2^64.
    MutationRandom random{index * 0x2545F4914F6CDD1Dull + 1};
    // Leaves room to grow even for an empty seed, which gets 64 bytes; a 10-byte seed gets 84.
    const std::size_t limit = 2 * seed.size() + 64;
    std::vector<std::uint8_t> bytes(seed.begin(), seed.end());
    // Between 1 and 4 edits. Some can do nothing, such as a deletion on an empty buffer, so the
    // result may equal the seed.
    const std::size_t edits = 1 + random.below(4);
    for (std::size_t i = 0; i < edits; ++i) {
        edit_once(bytes, limit, random);
    }
    return bytes;
}

} // namespace fuzz
