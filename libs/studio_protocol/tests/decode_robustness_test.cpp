// Random and mutated payloads: the decoder must never crash, never read out of
// bounds (the sanitizers watch), and never let a count in the payload decide
// how much memory it takes.
#include "studio_protocol/payload.h"

#include "studio_protocol/tests/sample_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>

// Records the largest single allocation made by this thread while tracking is
// on. GCC takes the malloc/free pair inside the replaced operators for a
// mismatch once they are inlined into this file's callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local bool g_tracking = false;
thread_local std::size_t g_largest = 0;
} // namespace

void* operator new(std::size_t size) {
    if (g_tracking) {
        g_largest = std::max(g_largest, size);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace studio_protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes `bytes` as both records and returns the largest allocation made.
// Whatever decodes must encode back to the same bytes (the encoding is
// canonical), followed only by the bytes the decoder ignored.
std::size_t decode_both(const Bytes& bytes) {
    g_largest = 0;
    g_tracking = true;
    auto request = decode_payload<Request>(bytes);
    auto event = decode_payload<Event>(bytes);
    g_tracking = false;
    std::size_t largest = g_largest;

    if (request) {
        auto again = encode_payload(*request);
        EXPECT_TRUE(again.has_value());
        EXPECT_TRUE(again->size() <= bytes.size() && std::equal(again->begin(), again->end(), bytes.begin()));
    }
    if (event) {
        auto again = encode_payload(*event);
        EXPECT_TRUE(again.has_value());
        EXPECT_TRUE(again->size() <= bytes.size() && std::equal(again->begin(), again->end(), bytes.begin()));
    }
    return largest;
}

// Room for the text of a decoding error, whatever the payload.
constexpr std::size_t kErrorTextRoom = 256;

// A decoded record can take a few times its wire size in memory (a string
// is 8 bytes on the wire and 32 in a vector), but never more than that.
std::size_t allowed(const Bytes& bytes) {
    return 8 * bytes.size() + kErrorTextRoom;
}

TEST(DecodeRobustness, RandomPayloads) {
    std::mt19937_64 random(20240917);
    for (int i = 0; i < 20000; ++i) {
        Bytes bytes(random() % 160);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        // Half of them start with a plausible envelope so the kinds get reached.
        if (i % 2 == 0) {
            Bytes prefix = *encode_payload(testing::make_request(1, request::Shutdown{}));
            prefix.resize(prefix.size() - 4);
            bytes.insert(bytes.begin(), prefix.begin(), prefix.end());
            // A kind index near the valid range, as a little-endian u32.
            for (std::size_t k = prefix.size(); k < prefix.size() + 4 && k < bytes.size(); ++k) {
                bytes[k] = k == prefix.size() ? static_cast<std::uint8_t>(random() % 15) : 0;
            }
        }
        ASSERT_LE(decode_both(bytes), allowed(bytes)) << "payload " << i;
    }
}

TEST(DecodeRobustness, MutatedValidPayloads) {
    std::vector<Bytes> seeds;
    for (const auto& r : testing::sample_requests()) {
        seeds.push_back(*encode_payload(r));
    }
    for (const auto& e : testing::sample_events()) {
        seeds.push_back(*encode_payload(e));
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        Bytes bytes = seeds[random() % seeds.size()];
        int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            std::size_t at = random() % bytes.size();
            switch (random() % 5) {
            case 0:
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:
                bytes[at] = static_cast<std::uint8_t>(random());
                break;
            case 2:
                bytes.resize(at);
                break;
            case 3:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(random()));
                break;
            case 4: // a huge count or length
                for (std::size_t k = at; k < std::min(at + 8, bytes.size()); ++k) {
                    bytes[k] = 0xFF;
                }
                break;
            }
        }
        ASSERT_LE(decode_both(bytes), allowed(bytes)) << "mutation " << i;
    }
}

TEST(DecodeRobustness, FalseCountsAllocateNothing) {
    // A ModelKeepAlive event claiming 2^40 keys, and a string claiming 2^40
    // bytes, in payloads of a few dozen bytes.
    Bytes envelope = *encode_payload(testing::make_request(1, request::Shutdown{}));
    envelope.resize(envelope.size() - 4);
    Bytes list = envelope;
    for (std::uint8_t b : {9, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}) {
        list.push_back(b);
    }
    Bytes string = {0, 0, 0, 0, 0, 1, 0, 0};
    for (const Bytes& bytes : {list, string}) {
        g_largest = 0;
        g_tracking = true;
        auto decoded = decode_payload<Event>(bytes);
        g_tracking = false;
        EXPECT_FALSE(decoded.has_value());
        EXPECT_LE(g_largest, kErrorTextRoom);
    }
}

} // namespace
} // namespace studio_protocol
