/*
 * Turns the bytes of a MIDI file into events that own their payloads, or stops at the first broken
 * rule with a ReadError. The header is checked first; then read() walks the chunks by their
 * declared lengths and hands each track chunk to read_track. That function has a Cursor over its
 * own chunk alone, so a track cannot run into the next one. The plain reads of Cursor make no
 * check, so the code compares left() with what it needs before it calls them. Running status is
 * local to read_track and starts afresh in every track.
 */
#include "editor/im_export/midi/smf.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::im_export::smf {

namespace {

// The most events a track is given room for before its first is read.
constexpr std::size_t kReservedEvents = std::size_t{1} << 20;

ReadError invalid(std::string description) {
    return {ReadError::Kind::Invalid, std::move(description)};
}

ReadError malformed(std::string description) {
    return {ReadError::Kind::Malformed, std::move(description)};
}

// A cursor over bytes that refuses to read past their end.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Relies on pos_ never passing the size; beyond it this unsigned subtraction would wrap to a
    // huge count.
    std::size_t left() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }
    // This and byte, u16, u32 and take index without a check: the caller first makes sure that
    // enough bytes are left. Only starts_with and vlq check for themselves.
    std::uint8_t peek() const { return bytes_[pos_]; }
    std::uint8_t byte() { return bytes_[pos_++]; }
    std::uint16_t u16() {
        const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | bytes_[pos_++];
        }
        return v;
    }
    std::span<const std::uint8_t> take(std::size_t n) {
        std::span<const std::uint8_t> part = bytes_.subspan(pos_, n);
        pos_ += n;
        return part;
    }
    // Does not move the position, so read() can test a chunk's tag and then skip its four bytes
    // whatever they were.
    bool starts_with(std::string_view tag) const {
        if (left() < tag.size()) {
            return false;
        }
        for (std::size_t i = 0; i < tag.size(); ++i) {
            if (bytes_[pos_ + i] != static_cast<std::uint8_t>(tag[i])) {
                return false;
            }
        }
        return true;
    }

    // A variable-length quantity of at most four bytes.
    std::expected<std::uint32_t, ReadError> vlq(std::string_view what) {
        // Each byte adds seven bits, the most significant first: 0x81 0x48 gives 1, then 1 << 7 |
        // 0x48 = 200. Four bytes make at most 28 bits, so the value cannot overflow.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) {
                return std::unexpected(malformed(fmt::format("{} is cut off by the end of the track", what)));
            }
            const std::uint8_t b = byte();
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        return std::unexpected(malformed(fmt::format("{} is longer than 4 bytes", what)));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

std::string as_text(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Data bytes of a channel message after its status byte.
int data_length(std::uint8_t status) {
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
    // messages two.
    const std::uint8_t high = status & 0xF0;
    return high == 0xC0 || high == 0xD0 ? 1 : 2;
}

// The index counts from 0 and serves only the error texts. An empty chunk gives an empty track,
// and a chunk that runs out right after a whole event is accepted without an end-of-track event.
std::expected<Track, ReadError> read_track(std::span<const std::uint8_t> chunk, std::size_t index) {
    Cursor in(chunk);
    Track track;
    // Most events take three or four bytes: room for them up front instead
    // of moving the events at each growth. A track of a few long events
    // (a lyric of 200 MB) would be given room for tens of millions: the room
    // made up front stops at a million events, the track grows past it.
    track.reserve(std::min<std::size_t>(chunk.size() / 4, kReservedEvents));
    std::uint8_t running = 0; // the last channel status, 0 when none applies
    while (!in.at_end()) {
        Event event;
        const auto delta = in.vlq("delta time");
        if (!delta) {
            return std::unexpected(delta.error());
        }
        event.delta = *delta;
        if (in.at_end()) {
            return std::unexpected(malformed(fmt::format("track {} ends after a delta time", index)));
        }
        // Only peeked at, because a byte below 0x80 is already the first data byte of a message
        // under running status and must stay for data1. After a first delta, 90 3C 40 00 3E 40
        // gives two note ons: 00 is the second delta, and 3E takes over status 0x90.
        std::uint8_t status = in.peek();
        if (status >= 0x80) {
            in.byte();
        } else if (running != 0) {
            status = running;
        } else {
            return std::unexpected(
                malformed(fmt::format("track {} uses running status before any status byte", index)));
        }

        if (status == 0xFF || status == 0xF0 || status == 0xF7) {
            running = 0; // meta and system-exclusive events cancel running status
            if (status == 0xFF) {
                if (in.at_end()) {
                    return std::unexpected(
                        malformed(fmt::format("track {} ends inside a meta event", index)));
                }
                event.status = in.byte();
                event.kind = EventKind::Meta;
            } else {
                event.kind = status == 0xF0 ? EventKind::SysEx : EventKind::Escape;
                event.status = status;
            }
            const auto length = in.vlq("event length");
            if (!length) {
                return std::unexpected(length.error());
            }
            // Must come before take, whose subspan may not reach past the chunk, and before the
            // payload is copied.
            if (*length > in.left()) {
                return std::unexpected(malformed(
                    fmt::format("event length {} in track {} exceeds the {} bytes left in the track", *length,
                                index, in.left())));
            }
            event.bytes = as_text(in.take(*length));
            // With the sizes enforced here, tempo_value finds its three bytes in every tempo event
            // that was read from a file.
            if (event.kind == EventKind::Meta) {
                if (event.status == meta::kTempo && event.bytes.size() != 3) {
                    return std::unexpected(malformed(
                        fmt::format("tempo event of {} bytes in track {}", event.bytes.size(), index)));
                }
                if (event.status == meta::kTimeSignature && event.bytes.size() != 4) {
                    return std::unexpected(malformed(fmt::format(
                        "time signature event of {} bytes in track {}", event.bytes.size(), index)));
                }
            }
            // The end-of-track event is itself kept, so a track that is read and written again
            // still carries it.
            const bool end = event.kind == EventKind::Meta && event.status == meta::kEndOfTrack;
            track.push_back(std::move(event));
            if (end) {
                break; // anything after the end of the track is not part of it
            }
            continue;
        }
        if (status >= 0xF0) {
            return std::unexpected(malformed(
                fmt::format("system message 0x{:02X} in track {} is not allowed in a file", status, index)));
        }
        running = status;
        const int n = data_length(status);
        if (in.left() < static_cast<std::size_t>(n)) {
            return std::unexpected(malformed(fmt::format("track {} ends inside a channel message", index)));
        }
        event.status = status;
        event.data1 = in.byte();
        // A message with one data byte gets 0 here, which passes the range check below.
        event.data2 = n == 2 ? in.byte() : 0;
        if (event.data1 >= 0x80 || event.data2 >= 0x80) {
            return std::unexpected(malformed(fmt::format("data byte above 0x7F in track {}", index)));
        }
        switch (status & 0xF0) {
        case 0x80:
            event.kind = EventKind::NoteOff;
            break;
        case 0x90:
            event.kind = event.data2 == 0 ? EventKind::NoteOff : EventKind::NoteOn;
            break;
        default:
            event.kind = EventKind::OtherChannel;
            break;
        }
        track.push_back(std::move(event));
    }
    return track;
}

} // namespace

std::expected<File, ReadError> read(std::span<const std::uint8_t> bytes) {
    Cursor in(bytes);
    if (bytes.empty()) {
        return std::unexpected(invalid("the data is empty"));
    }
    if (!in.starts_with("MThd")) {
        return std::unexpected(invalid("the data does not begin with a MThd header chunk"));
    }
    in.take(4);
    if (in.left() < 4) {
        return std::unexpected(malformed("the header chunk is cut off"));
    }
    const std::uint32_t header_length = in.u32();
    if (header_length < 6) {
        return std::unexpected(
            invalid(fmt::format("the header chunk is {} bytes long, less than 6", header_length)));
    }
    // Together with the minimum of 6, this covers the three 16-bit reads below and keeps
    // header_length - 6 from wrapping.
    if (header_length > in.left()) {
        return std::unexpected(malformed("the header chunk is cut off"));
    }
    File file;
    const std::uint16_t format = in.u16();
    if (format > 2) {
        return std::unexpected(invalid(fmt::format("unknown file format {}", format)));
    }
    file.header.format = static_cast<Format>(format);
    file.header.track_count = in.u16();
    const std::uint16_t division = in.u16();
    if (division & 0x8000) {
        file.header.timing.timecode = true;
        // The high byte holds the frame rate as a negative 8-bit number: for 0xE728, 0xE7 is -25
        // and gives 25 frames per second, and 0x28 gives 40 ticks per frame.
        file.header.timing.frames_per_second =
            static_cast<std::uint8_t>(-static_cast<std::int8_t>(division >> 8));
        file.header.timing.ticks_per_frame = static_cast<std::uint8_t>(division & 0xFF);
    } else {
        file.header.timing.ticks_per_quarter = division;
    }
    // A header may be longer than the three fields; the rest is skipped so that the first chunk is
    // found.
    in.take(header_length - 6);

    // No more tracks are kept than the data can hold (8 bytes per chunk).
    while (file.tracks.size() < file.header.track_count) {
        if (in.at_end()) {
            return std::unexpected(
                malformed(fmt::format("the header declares {} tracks but the data holds {}",
                                      file.header.track_count, file.tracks.size())));
        }
        if (in.left() < 8) {
            return std::unexpected(malformed("a chunk header is cut off"));
        }
        const bool is_track = in.starts_with("MTrk");
        in.take(4);
        const std::uint32_t length = in.u32();
        if (length > in.left()) {
            return std::unexpected(malformed(
                fmt::format("a chunk of {} bytes exceeds the {} bytes left in the data", length, in.left())));
        }
        // Taken whole before it is decoded, so the next chunk is found even when read_track stops
        // early at an end-of-track event.
        std::span<const std::uint8_t> chunk = in.take(length);
        if (!is_track) {
            continue; // a chunk of an unknown type
        }
        auto track = read_track(chunk, file.tracks.size());
        if (!track) {
            return std::unexpected(track.error());
        }
        file.tracks.push_back(std::move(*track));
    }
    return file;
}

// Looks only at the payload, not at the event's type, and gives 0 when it is not three bytes long.
// The bytes 07 A1 20 give 500000, which is 120 quarter notes per minute.
std::uint32_t tempo_value(const Event& event) {
    if (event.bytes.size() != 3) {
        return 0;
    }
    const auto b = [&](int i) {
        // The inner cast matters where char is signed: 0xA1 would widen to 0xFFFFFFA1 and its high
        // bits would swamp the other bytes.
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(event.bytes[i]));
    };
    return b(0) << 16 | b(1) << 8 | b(2);
}

} // namespace editor::im_export::smf
