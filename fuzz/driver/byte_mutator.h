// A deterministic mutator for replaying seed inputs: the same seed bytes and
// the same mutation number always give the same mutated bytes, so a failure
// in the test run reproduces anywhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

// Mutation number `index` of `seed`: one to four edits (bit flips, bytes set
// to boundary values, 16/32-bit boundary integers written in either byte
// order, random bytes inserted, spans deleted or repeated, a cut at the end),
// chosen by a generator seeded from `index` alone. The result is at most twice
// the seed's size plus 64 bytes.
std::vector<std::uint8_t> mutate(std::span<const std::uint8_t> seed, std::uint64_t index);

} // namespace fuzz
