// BLAKE3 over a binary tree of 1 KiB chunks.
//
// Each chunk is compressed block by block into a chaining value; chaining
// values are merged pairwise into parents; the last compression is flagged as
// the root. Whole chunks that are certainly not the last are compressed eight
// at a time with GCC vector types, which the compiler maps to SSE2/AVX2
// registers: one lane per chunk.

#include "base/blake3.h"

#include <bit>
#include <cstring>

namespace base {
namespace {

constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = 1024;
constexpr std::size_t kLanes = 8;

constexpr std::uint32_t kChunkStart = 1 << 0, kChunkEnd = 1 << 1, kParent = 1 << 2, kRoot = 1 << 3;

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Message word order of each of the seven rounds (the permutation applied
// round after round).
constexpr std::uint8_t kSchedule[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8},
    {3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1},
    {10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6},
    {12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4},
    {9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7},
    {11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13},
};

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return v;
}

inline void store32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    std::memcpy(p, &v, 4);
}

// The quarter-round, written once for plain words and for vectors of words.
template <class W> inline void g(W* s, int a, int b, int c, int d, const W& x, const W& y) {
    s[a] = s[a] + s[b] + x;
    s[d] = s[d] ^ s[a];
    s[d] = (s[d] >> 16) | (s[d] << 16);
    s[c] = s[c] + s[d];
    s[b] = s[b] ^ s[c];
    s[b] = (s[b] >> 12) | (s[b] << 20);
    s[a] = s[a] + s[b] + y;
    s[d] = s[d] ^ s[a];
    s[d] = (s[d] >> 8) | (s[d] << 24);
    s[c] = s[c] + s[d];
    s[b] = s[b] ^ s[c];
    s[b] = (s[b] >> 7) | (s[b] << 25);
}

template <class W> inline void rounds(W* s, const W* m) {
    for (const auto& order : kSchedule) {
        g(s, 0, 4, 8, 12, m[order[0]], m[order[1]]);
        g(s, 1, 5, 9, 13, m[order[2]], m[order[3]]);
        g(s, 2, 6, 10, 14, m[order[4]], m[order[5]]);
        g(s, 3, 7, 11, 15, m[order[6]], m[order[7]]);
        g(s, 0, 5, 10, 15, m[order[8]], m[order[9]]);
        g(s, 1, 6, 11, 12, m[order[10]], m[order[11]]);
        g(s, 2, 7, 8, 13, m[order[12]], m[order[13]]);
        g(s, 3, 4, 9, 14, m[order[14]], m[order[15]]);
    }
}

// Compresses one block into the new chaining value (the first eight output
// words, which is all that chunks and parents need).
void compress(std::uint32_t cv[8], const std::uint8_t block[kBlockLen], std::uint32_t block_len,
              std::uint64_t counter, std::uint32_t flags) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = load32(block + 4 * i);
    }
    std::uint32_t s[16] = {cv[0],
                           cv[1],
                           cv[2],
                           cv[3],
                           cv[4],
                           cv[5],
                           cv[6],
                           cv[7],
                           kIv[0],
                           kIv[1],
                           kIv[2],
                           kIv[3],
                           static_cast<std::uint32_t>(counter),
                           static_cast<std::uint32_t>(counter >> 32),
                           block_len,
                           flags};
    rounds(s, m);
    for (int i = 0; i < 8; ++i) {
        cv[i] = s[i] ^ s[i + 8];
    }
}

void parent_cv(const std::uint32_t left[8], const std::uint32_t right[8], std::uint32_t flags,
               std::uint32_t out[8]) {
    std::uint8_t block[kBlockLen];
    for (int i = 0; i < 8; ++i) {
        store32(block + 4 * i, left[i]);
        store32(block + 32 + 4 * i, right[i]);
    }
    std::memcpy(out, kIv, sizeof kIv);
    compress(out, block, kBlockLen, 0, kParent | flags);
}

typedef std::uint32_t Lanes __attribute__((vector_size(kLanes * 4)));

// Compresses kLanes whole chunks starting at `input`, chunk counters
// counter..counter+kLanes-1, into their chaining values.
void hash_chunks(const std::uint8_t* input, std::uint64_t counter, std::uint32_t out[kLanes][8]) {
    Lanes cv[8];
    for (int i = 0; i < 8; ++i) {
        cv[i] = Lanes{} + kIv[i];
    }
    Lanes counter_lo, counter_hi;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        counter_lo[lane] = static_cast<std::uint32_t>(counter + lane);
        counter_hi[lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
    }
    for (std::size_t b = 0; b < kChunkLen / kBlockLen; ++b) {
        // Transpose: word i of every lane's block into one vector.
        alignas(32) std::uint32_t words[16][kLanes];
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const std::uint8_t* block = input + lane * kChunkLen + b * kBlockLen;
            for (int i = 0; i < 16; ++i) {
                words[i][lane] = load32(block + 4 * i);
            }
        }
        Lanes m[16];
        std::memcpy(m, words, sizeof m);
        std::uint32_t flags = (b == 0 ? kChunkStart : 0) | (b == kChunkLen / kBlockLen - 1 ? kChunkEnd : 0);
        Lanes s[16] = {cv[0],
                       cv[1],
                       cv[2],
                       cv[3],
                       cv[4],
                       cv[5],
                       cv[6],
                       cv[7],
                       Lanes{} + kIv[0],
                       Lanes{} + kIv[1],
                       Lanes{} + kIv[2],
                       Lanes{} + kIv[3],
                       counter_lo,
                       counter_hi,
                       Lanes{} + static_cast<std::uint32_t>(kBlockLen),
                       Lanes{} + flags};
        rounds(s, m);
        for (int i = 0; i < 8; ++i) {
            cv[i] = s[i] ^ s[i + 8];
        }
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        for (int i = 0; i < 8; ++i) {
            out[lane][i] = cv[i][lane];
        }
    }
}

} // namespace

Blake3Hasher::Blake3Hasher() {
    reset_chunk(0);
}

void Blake3Hasher::reset_chunk(std::uint64_t counter) {
    std::memcpy(chunk_.cv, kIv, sizeof kIv);
    chunk_.counter = counter;
    chunk_.block_len = 0;
    chunk_.blocks_compressed = 0;
}

// Adds bytes to the current chunk, which must have room for them. A full
// block is compressed only once more input arrives, since the chunk's last
// block is compressed with other flags.
void Blake3Hasher::chunk_update(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (chunk_.block_len == kBlockLen) {
            std::uint32_t flags = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
            compress(chunk_.cv, chunk_.block, kBlockLen, chunk_.counter, flags);
            ++chunk_.blocks_compressed;
            chunk_.block_len = 0;
        }
        std::size_t take = std::min(kBlockLen - chunk_.block_len, size);
        std::memcpy(chunk_.block + chunk_.block_len, data, take);
        chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
        data += take;
        size -= take;
    }
}

// Pushes the chaining value of a finished chunk, first merging every subtree
// that it completes. `total_chunks` counts this chunk too. Merging here is
// safe: a chunk is finished only when more input follows, so none of these
// parents can be the root.
void Blake3Hasher::push_chunk_cv(const std::uint32_t cv[8], std::uint64_t total_chunks) {
    std::uint32_t merged[8];
    std::memcpy(merged, cv, sizeof merged);
    while ((total_chunks & 1) == 0) {
        --stack_len_;
        parent_cv(stack_[stack_len_], merged, 0, merged);
        total_chunks >>= 1;
    }
    std::memcpy(stack_[stack_len_], merged, sizeof merged);
    ++stack_len_;
}

void Blake3Hasher::update(const void* data, std::size_t size) {
    auto p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (chunk_len() == kChunkLen) {
            // The chunk is full and more input follows: finish it.
            std::uint32_t cv[8];
            std::memcpy(cv, chunk_.cv, sizeof cv);
            compress(cv, chunk_.block, kBlockLen, chunk_.counter, kChunkEnd);
            push_chunk_cv(cv, chunk_.counter + 1);
            reset_chunk(chunk_.counter + 1);
        }
        if (chunk_len() == 0) {
            // Whole chunks with more input after them, kLanes at a time.
            while (size > kLanes * kChunkLen) {
                std::uint32_t cvs[kLanes][8];
                hash_chunks(p, chunk_.counter, cvs);
                for (std::size_t lane = 0; lane < kLanes; ++lane) {
                    push_chunk_cv(cvs[lane], chunk_.counter + lane + 1);
                }
                reset_chunk(chunk_.counter + kLanes);
                p += kLanes * kChunkLen;
                size -= kLanes * kChunkLen;
            }
        }
        std::size_t take = std::min(kChunkLen - chunk_len(), size);
        chunk_update(p, take);
        p += take;
        size -= take;
    }
}

Blake3Digest Blake3Hasher::finalize() const {
    // The output of the current chunk, then up through the stack of subtrees.
    std::uint8_t block[kBlockLen] = {};
    std::memcpy(block, chunk_.block, chunk_.block_len);
    std::uint32_t cv[8];
    std::memcpy(cv, chunk_.cv, sizeof cv);
    std::uint32_t flags = kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0);
    std::size_t level = stack_len_;
    if (level == 0) {
        compress(cv, block, chunk_.block_len, chunk_.counter, flags | kRoot);
    } else {
        compress(cv, block, chunk_.block_len, chunk_.counter, flags);
        while (level > 0) {
            --level;
            parent_cv(stack_[level], cv, level == 0 ? kRoot : 0, cv);
        }
    }
    Blake3Digest digest;
    for (int i = 0; i < 8; ++i) {
        store32(digest.data() + 4 * i, cv[i]);
    }
    return digest;
}

std::string Blake3Hasher::finalize_hex() const {
    Blake3Digest d = finalize();
    return to_hex(d);
}

Blake3Digest blake3(const void* data, std::size_t size) {
    Blake3Hasher hasher;
    hasher.update(data, size);
    return hasher.finalize();
}

std::string blake3_hex(std::string_view text) {
    Blake3Digest d = blake3(text);
    return to_hex(d);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

} // namespace base
