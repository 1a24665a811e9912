/*
 * Turns requests and events into a compact binary payload and back. Numbers are little-endian,
 * strings and lists carry a 64-bit count in front, and optionals and variants carry a tag.
 * Overloads of put and get, chosen by member type, recurse through nested records down to the
 * primitive operations of the encoder and decoder. Both directions walk the same field list, so
 * its order is part of the format: each put needs a get that reads exactly the bytes it wrote.
 */
#include "studio_protocol/payload.h"

#include "studio_protocol/record_fields.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace studio_protocol {

namespace {

// Encoding --------------------------------------------------------------------
//
// The encoder runs twice over a record: first without an output buffer, only
// adding up the size and checking the strings, then into a buffer of exactly
// that size.

class Encoder {
public:
    explicit Encoder(std::uint8_t* out) : out_(out) {}

    std::size_t size() const { return pos_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // The position advances even without an output buffer, which is how the counting pass measures
    // the record. The writing pass has no bounds check of its own and relies on that measured
    // size.
    void bytes(const void* data, std::size_t n) {
        if (out_ != nullptr && n > 0) {
            std::memcpy(out_ + pos_, data, n);
        }
        pos_ += n;
    }

    void u8(std::uint8_t v) { bytes(&v, 1); }

    // Shifting makes the byte order independent of the machine: a 32-bit 300 becomes 44, 1, 0, 0.
    // `U` should be unsigned, which is why signed values are cast by the caller.
    template <class U> void little_endian(U v) {
        std::uint8_t b[sizeof(U)];
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        bytes(b, sizeof(U));
    }

    void string(std::string_view s) {
        // Checked once, in the counting pass.
        if (out_ == nullptr && error_.empty() && !base::is_valid_utf8(s)) {
            error_ = fmt::format("string of {} bytes is not valid UTF-8", s.size());
        }
        // The length counts bytes, not characters, so "hi" takes 8 + 2 = 10 bytes. It is written
        // even after a failed check, and the caller then drops the result.
        little_endian<std::uint64_t>(s.size());
        bytes(s.data(), s.size());
    }

private:
    std::uint8_t* out_;
    std::size_t pos_ = 0;
    std::string error_;
};

void put(Encoder& e, const std::string& v) {
    e.string(v);
}
void put(Encoder& e, bool v) {
    e.u8(v ? 1 : 0);
}
void put(Encoder& e, std::uint32_t v) {
    e.little_endian(v);
}
void put(Encoder& e, std::uint64_t v) {
    e.little_endian(v);
}
void put(Encoder& e, std::int64_t v) {
    e.little_endian(static_cast<std::uint64_t>(v));
}
// Floating-point values travel as their bit patterns, so nothing is rounded and negative zero
// keeps its sign.
void put(Encoder& e, float v) {
    e.little_endian(std::bit_cast<std::uint32_t>(v));
}
void put(Encoder& e, double v) {
    e.little_endian(std::bit_cast<std::uint64_t>(v));
}

// An enumerator is sent as its numeric value. The decoder accepts values below the number of case
// names, so enumerators have to run from 0 without gaps to survive the round trip.
template <class E>
requires std::is_enum_v<E>
void put(Encoder& e, E v) {
    e.little_endian(static_cast<std::uint32_t>(v));
}

template <class T> void put(Encoder& e, const std::optional<T>& v) {
    if (v) {
        e.u8(1);
        put(e, *v);
    } else {
        e.u8(0);
    }
}

// The unqualified call for each element is resolved at instantiation through the namespace of
// `Encoder`, so it also finds overloads declared further down, such as the one for records.
template <class T> void put(Encoder& e, const std::vector<T>& v) {
    e.little_endian<std::uint64_t>(v.size());
    for (const T& element : v) {
        put(e, element);
    }
}

// The index is the alternative's place in the variant's type list, so reordering the alternatives
// changes the format.
template <class... Ts> void put(Encoder& e, const std::variant<Ts...>& v) {
    e.little_endian(static_cast<std::uint32_t>(v.index()));
    std::visit([&e](const auto& alternative) { put(e, alternative); }, v);
}

// A record: its fields in the order of its field list.
template <class Record>
requires fields::HasFields<Record>
void put(Encoder& e, const Record& v) {
    fields::for_each_field(v, [&e](std::string_view, const auto& member) { put(e, member); });
}

template <class Envelope>
std::expected<std::vector<std::uint8_t>, ProtocolError> encode_envelope(const Envelope& record) {
    // Both passes must see the same record unchanged, since the second fills a buffer sized by the
    // first. Invalid text is caught here, before that buffer is allocated.
    Encoder counter(nullptr);
    put(counter, record);
    if (counter.failed()) {
        return std::unexpected(ProtocolError::payload(counter.error()));
    }
    std::vector<std::uint8_t> out(counter.size());
    Encoder writer(out.data());
    put(writer, record);
    return out;
}

// Decoding --------------------------------------------------------------------
//
// The decoder keeps the first error it meets; every later read returns a zero
// value without looking at the bytes, and loops stop as soon as it failed.
// The caller checks failed() once at the end.

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    std::size_t offset() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }

    // Later errors are ignored, because they would only be consequences of the first one.
    void fail(std::string text) {
        if (!failed_) {
            failed_ = true;
            error_ = std::move(text);
        }
    }

    // The next `n` bytes, or nullptr (and the decoder failed) when fewer are left.
    const std::uint8_t* take(std::size_t n) {
        if (failed_) {
            return nullptr;
        }
        // Compared with what is left rather than by adding to the position, so a huge `n` cannot
        // wrap around. This also keeps the position within the payload, so left() never goes below
        // zero.
        if (n > left()) {
            fail(fmt::format("unexpected end of payload: needed {} bytes at offset {}, only {} left", n, pos_,
                             left()));
            return nullptr;
        }
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }

    template <class U> U little_endian() {
        const std::uint8_t* p = take(sizeof(U));
        if (p == nullptr) {
            return 0;
        }
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            // The byte is widened to `U` before the shift, because the high bytes of a 64-bit
            // value would not fit in an int.
            v |= static_cast<U>(p[i]) << (8 * i);
        }
        return v;
    }

    // A byte that must be 0 or 1; `what` names it in the error text.
    bool flag(std::string_view what) {
        // Noted before the read moves the position, so the error names the offending byte itself.
        std::size_t at = pos_;
        const std::uint8_t* p = take(1);
        if (p == nullptr) {
            return false;
        }
        if (*p > 1) {
            fail(fmt::format("invalid {} {} at offset {}, expected 0 or 1", what, *p, at));
            return false;
        }
        return *p == 1;
    }

    // A u32 variant index below `count`.
    std::uint32_t variant_index(std::uint32_t count) {
        std::uint32_t index = little_endian<std::uint32_t>();
        if (!failed_ && index >= count) {
            fail(
                fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, count));
        }
        // An index out of range is still returned, so callers check failed() before using it.
        // After an earlier failure the result is 0.
        return index;
    }

    // A u64 list count, refused when even one byte per element cannot fit.
    std::uint64_t list_count() {
        std::size_t at = pos_;
        std::uint64_t count = little_endian<std::uint64_t>();
        // With 10 bytes left after the count, a list of 11 elements is refused at once instead of
        // being read until the bytes run out.
        if (!failed_ && count > left()) {
            fail(
                fmt::format("unexpected end of payload: list of {} elements at offset {}, only {} bytes left",
                            count, at, left()));
            return 0;
        }
        return count;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
};

void get(Decoder& d, std::string& v) {
    // Errors below give the offset of the length prefix, not of the text after it.
    std::size_t at = d.offset();
    std::uint64_t n = d.little_endian<std::uint64_t>();
    if (d.failed()) {
        return;
    }
    if (n > d.left()) {
        d.fail(fmt::format("unexpected end of payload: string of {} bytes at offset {}, only {} left", n, at,
                           d.left()));
        return;
    }
    // This cannot return nullptr: the decoder has not failed and `n` was just checked against the
    // bytes left.
    const std::uint8_t* p = d.take(n);
    std::string_view text(reinterpret_cast<const char*>(p), n);
    if (!base::is_valid_utf8(text)) {
        d.fail(fmt::format("string at offset {} is not valid UTF-8", at));
        return;
    }
    v.assign(text);
}

void get(Decoder& d, bool& v) {
    v = d.flag("bool byte");
}
void get(Decoder& d, std::uint32_t& v) {
    v = d.little_endian<std::uint32_t>();
}
void get(Decoder& d, std::uint64_t& v) {
    v = d.little_endian<std::uint64_t>();
}
void get(Decoder& d, std::int64_t& v) {
    v = static_cast<std::int64_t>(d.little_endian<std::uint64_t>());
}
void get(Decoder& d, float& v) {
    v = std::bit_cast<float>(d.little_endian<std::uint32_t>());
}
void get(Decoder& d, double& v) {
    v = std::bit_cast<double>(d.little_endian<std::uint64_t>());
}

template <class E>
requires std::is_enum_v<E>
void get(Decoder& d, E& v) {
    std::uint32_t index = d.variant_index(static_cast<std::uint32_t>(fields::case_names(E{}).size()));
    // The cast happens only for an index that was checked; after a failure the value falls back to
    // the zero enumerator.
    v = d.failed() ? E{} : static_cast<E>(index);
}

// A failed tag reads as false, so the optional ends up empty.
template <class T> void get(Decoder& d, std::optional<T>& v) {
    if (d.flag("option tag")) {
        get(d, v.emplace());
    } else {
        v.reset();
    }
}

template <class T> void get(Decoder& d, std::vector<T>& v) {
    std::uint64_t count = d.list_count();
    // Reserve no more memory than the bytes left could justify, and at most
    // 1 MiB; the list grows as elements actually arrive.
    constexpr std::uint64_t kMaxReserveBytes = 1 << 20;
    // For 1000000 elements of 32 bytes in memory and 3200000 bytes left, the three limits are
    // 1000000, 100000 and 32768, so room for 32768 is reserved.
    std::uint64_t reserve = std::min({count, d.left() / sizeof(T), kMaxReserveBytes / sizeof(T)});
    v.clear();
    v.reserve(reserve);
    for (std::uint64_t i = 0; i < count && !d.failed(); ++i) {
        get(d, v.emplace_back());
    }
}

template <std::size_t I, class... Ts> void get_alternative(Decoder& d, std::variant<Ts...>& v) {
    get(d, v.template emplace<I>());
}

// Bridges a runtime index to a compile-time one: the fold compares `index` with each `I` in turn,
// and only the matching alternative is constructed and read.
template <class... Ts, std::size_t... I>
void get_alternative_at(Decoder& d, std::uint32_t index, std::variant<Ts...>& v, std::index_sequence<I...>) {
    ((index == I ? get_alternative<I>(d, v) : void()), ...);
}

template <class... Ts> void get(Decoder& d, std::variant<Ts...>& v) {
    std::uint32_t index = d.variant_index(sizeof...(Ts));
    // An unchecked index could match no alternative, or be a 0 left by a failure; in both cases
    // the variant keeps the value it had.
    if (!d.failed()) {
        get_alternative_at(d, index, v, std::index_sequence_for<Ts...>{});
    }
}

// A record: its fields in the order of its field list.
template <class Record>
requires fields::HasFields<Record>
void get(Decoder& d, Record& v) {
    fields::for_each_field(v, [&d](std::string_view, auto& member) { get(d, member); });
}

template <class Envelope>
std::expected<Envelope, ProtocolError> decode_envelope(std::span<const std::uint8_t> bytes) {
    Decoder d(bytes);
    Envelope v;
    get(d, v);
    // The one place where a decoding failure becomes a ProtocolError; the partly filled record is
    // discarded with it.
    if (d.failed()) {
        return std::unexpected(ProtocolError::payload(d.error()));
    }
    return v;
}

} // namespace

std::expected<std::vector<std::uint8_t>, ProtocolError> encode_payload(const Request& request) {
    return encode_envelope(request);
}

std::expected<std::vector<std::uint8_t>, ProtocolError> encode_payload(const Event& event) {
    return encode_envelope(event);
}

template <>
std::expected<Request, ProtocolError> decode_payload<Request>(std::span<const std::uint8_t> bytes) {
    return decode_envelope<Request>(bytes);
}

template <> std::expected<Event, ProtocolError> decode_payload<Event>(std::span<const std::uint8_t> bytes) {
    return decode_envelope<Event>(bytes);
}

} // namespace studio_protocol
