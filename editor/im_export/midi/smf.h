// Standard MIDI Files: the header, the tracks and their events, read from
// bytes and written to bytes.
//
// The reader never trusts a length: every chunk, meta event, system-exclusive
// event and declared track is checked against the bytes that are left before
// anything is kept or skipped. Its failures come in two kinds: the bytes are
// not a MIDI file at all (Invalid), or they break the format's rules
// (Malformed).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace editor::im_export::smf {

enum class Format : std::uint8_t {
    SingleTrack = 0,
    ParallelTracks = 1,
    SequentialTracks = 2,
};

// The header's division: metrical ticks per quarter note (15 bits), or a
// timecode (frames per second and ticks per frame).
struct Timing {
    bool timecode = false;
    std::uint16_t ticks_per_quarter = 0; // metrical only
    std::uint8_t frames_per_second = 0;  // timecode only
    std::uint8_t ticks_per_frame = 0;    // timecode only
};

struct Header {
    Format format = Format::SingleTrack;
    std::uint16_t track_count = 0; // as declared
    Timing timing;
};

enum class EventKind : std::uint8_t {
    NoteOff,      // also a note on with velocity 0
    NoteOn,       // velocity above 0
    OtherChannel, // any other channel message
    SysEx,        // F0
    Escape,       // F7
    Meta,
};

namespace meta {
inline constexpr std::uint8_t kText = 0x01;
inline constexpr std::uint8_t kTrackName = 0x03;
inline constexpr std::uint8_t kLyric = 0x05;
inline constexpr std::uint8_t kEndOfTrack = 0x2F;
inline constexpr std::uint8_t kTempo = 0x51;
inline constexpr std::uint8_t kTimeSignature = 0x58;
} // namespace meta

// One event of a track with the delta time before it.
struct Event {
    std::uint32_t delta = 0;
    EventKind kind = EventKind::Meta;
    std::uint8_t status = 0; // channel messages: the status byte (0x80..0xEF); meta: the type
    std::uint8_t data1 = 0;  // channel messages: key or first data byte
    std::uint8_t data2 = 0;  // channel messages: velocity or second data byte (if any)
    std::string bytes;       // system-exclusive, escape and meta events: the payload

    std::uint8_t channel() const { return status & 0x0F; }

    static Event note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    static Event note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    static Event meta_event(std::uint32_t delta, std::uint8_t type, std::string bytes);

    friend bool operator==(const Event&, const Event&) = default;
};

using Track = std::vector<Event>;

struct File {
    Header header;
    std::vector<Track> tracks; // in file order
};

struct ReadError {
    enum class Kind {
        Invalid,   // not a MIDI file
        Malformed, // a MIDI file that breaks the rules
    };
    Kind kind = Kind::Invalid;
    std::string description;

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// Reads the header and every declared track. Chunks of other types are
// skipped; bytes after the last declared track are ignored.
std::expected<File, ReadError> read(std::span<const std::uint8_t> bytes);

// Tempo and time signature payloads.
std::uint32_t tempo_value(const Event& event); // 24-bit microseconds per quarter note

// Writes a file: one header chunk and one track chunk per track. A channel
// message leaves out its status byte when it equals the one of the channel
// message just before it; a meta, system-exclusive or escape event in between
// makes the next channel message write it again. Fails with a text when a
// delta time or a payload length does not fit 28 bits, or a track does not fit
// 32 bits.
std::expected<std::vector<std::uint8_t>, std::string> write(Format format, std::uint16_t division,
                                                            std::span<const Track> tracks);

} // namespace editor::im_export::smf
