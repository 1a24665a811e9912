// BLAKE3 hashing: the plain 32-byte hash, incremental or in one call.
//
// Content identifiers, cache keys and snapshot hashes are all lower-case hex
// BLAKE3 digests, so this is the one hasher every part of the system uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

using Blake3Digest = std::array<std::uint8_t, 32>;

class Blake3Hasher {
public:
    Blake3Hasher();

    void update(const void* data, std::size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    void update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }

    // The digest of everything added so far. The hasher stays usable: more
    // input may follow and finalize may be called again.
    Blake3Digest finalize() const;
    std::string finalize_hex() const;

private:
    struct ChunkState {
        std::uint32_t cv[8];
        std::uint64_t counter;
        std::uint8_t block[64];
        std::uint8_t block_len;
        std::uint8_t blocks_compressed;
    };

    void reset_chunk(std::uint64_t counter);
    void chunk_update(const std::uint8_t* data, std::size_t size);
    void push_chunk_cv(const std::uint32_t cv[8], std::uint64_t total_chunks);
    std::size_t chunk_len() const { return 64 * std::size_t{chunk_.blocks_compressed} + chunk_.block_len; }

    ChunkState chunk_;
    // One chaining value per level of the tree: 54 levels cover 2^64 bytes.
    std::uint32_t stack_[54][8];
    std::size_t stack_len_ = 0;
};

Blake3Digest blake3(const void* data, std::size_t size);
inline Blake3Digest blake3(std::string_view text) {
    return blake3(text.data(), text.size());
}
std::string blake3_hex(std::string_view text);

// Lower-case hexadecimal of any byte string.
std::string to_hex(std::span<const std::uint8_t> bytes);

} // namespace base
