// Studio protocol payloads: the first byte picks a request or an event, the
// rest is decoded as one. What decodes must encode, and its encoding must
// decode to a record that encodes to the same bytes.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "studio_protocol/payload.h"

namespace {

template <class Record> void check_payload_round_trip(std::span<const std::uint8_t> bytes) {
    auto record = studio_protocol::decode_payload<Record>(bytes);
    if (!record) {
        return;
    }
    auto encoded = studio_protocol::encode_payload(*record);
    fuzz::require(encoded.has_value(), "a decoded payload encodes");
    auto again = studio_protocol::decode_payload<Record>(*encoded);
    fuzz::require(again.has_value(), "an encoded payload decodes");
    auto encoded_again = studio_protocol::encode_payload(*again);
    fuzz::require(encoded_again.has_value() && *encoded_again == *encoded, "a payload round trip is stable");
}

} // namespace

int fuzz_studio_payload(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        check_payload_round_trip<studio_protocol::Request>(bytes);
    } else {
        check_payload_round_trip<studio_protocol::Event>(bytes);
    }
    return 0;
}
