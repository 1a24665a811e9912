// SHA-256 against Python's hashlib, whole and fed in pieces.
#include "base/sha256.h"

#include "base/blake3.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// The input goes through standard input as raw bytes, and end='' leaves the digest without a
// newline, so the output compares directly with hex_sha256.
std::string python_sha256(const std::string& bytes) {
    const auto result = test_support::run_python(
        "import hashlib, sys; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')", {},
        test_support::RunOptions{bytes, {}, {}});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(Sha256, MatchesHashlib) {
    std::string large(1'000'003, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The shifted term changes every 512 bytes; i * 131 alone would repeat every 256.
        large[i] = static_cast<char>(i * 131 + (i >> 9));
    }
    // Padding takes at least nine bytes, so 55 is the longest input that fits one 64-byte block,
    // and 64 needs a second one. The large input leaves 3 bytes after 15,625 full blocks.
    const std::vector<std::string> inputs{
        "", "abc", std::string("\0\0", 2), std::string(55, 'a'), std::string(64, 'b'), large};
    for (const std::string& input : inputs) {
        EXPECT_EQ(hex_sha256(input), python_sha256(input)) << input.size() << " bytes";
    }
    // The published value of "abc".
    EXPECT_EQ(hex_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheWholeDigest) {
    const std::string text = "the quick brown fox jumps over the lazy dog, several times over";
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{31}, text.size()}) {
        Sha256Hasher hasher;
        hasher.update(std::string_view(text).substr(0, cut));
        // An empty update with a null pointer must be accepted midway and change nothing.
        hasher.update(nullptr, 0);
        hasher.update(std::string_view(text).substr(cut));
        EXPECT_EQ(hasher.finalize_hex(), hex_sha256(text)) << cut;
    }
    EXPECT_EQ(to_hex(sha256(text)), hex_sha256(text));
}

} // namespace
} // namespace base
