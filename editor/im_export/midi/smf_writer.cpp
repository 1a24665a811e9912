/*
 * Serialises tracks into the bytes of a MIDI file. write() puts out the header and then has
 * put_track append one chunk per track to the same buffer; the first failure drops the whole
 * buffer, so no partial file is returned. Events go out as they stand and no end-of-track event is
 * added, so a track has to bring its own.
 */
#include "editor/im_export/midi/smf.h"

#include <limits>

namespace editor::im_export::smf {

namespace {

constexpr std::uint32_t kVlqLimit = 1u << 28; // values below fit four 7-bit groups

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Most significant group first; the top bit marks every byte but the last.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Collects the groups from the low end and then writes them in reverse: 200 splits into 0x48
    // and 1 and goes out as 0x81 0x48. The do loop runs at least once, so 0 still gives one byte.
    // Values must be below kVlqLimit, which put_track checks.
    std::uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0 && n < 4);
    while (n > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    }
    out.push_back(groups[0]);
}

std::expected<void, std::string> put_track(std::vector<std::uint8_t>& out, const Track& track) {
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    // The chunk length is known only at the end, so four zero bytes hold its place. This is an
    // offset, not a pointer, because the vector may move as it grows.
    const std::size_t body = out.size();
    std::uint8_t running = 0;
    for (const Event& event : track) {
        if (event.delta >= kVlqLimit) {
            return std::unexpected(std::string("midi delta time exceeds 28 bits"));
        }
        put_vlq(out, event.delta);
        switch (event.kind) {
        case EventKind::Meta:
        case EventKind::SysEx:
        case EventKind::Escape:
            if (event.bytes.size() >= kVlqLimit) {
                return std::unexpected(std::string("varlen slice exceeds 28 bits"));
            }
            if (event.kind == EventKind::Meta) {
                out.push_back(0xFF);
                out.push_back(event.status);
            } else {
                out.push_back(event.kind == EventKind::SysEx ? 0xF0 : 0xF7);
            }
            put_vlq(out, static_cast<std::uint32_t>(event.bytes.size()));
            out.insert(out.end(), event.bytes.begin(), event.bytes.end());
            // The reader cancels running status at these events too, so a message without a status
            // byte after one could not be read back.
            running = 0;
            break;
        case EventKind::NoteOff:
        case EventKind::NoteOn:
        case EventKind::OtherChannel:
            if (event.status != running) {
                out.push_back(event.status);
                running = event.status;
            }
            // A data byte with its top bit set would be taken for a status byte.
            out.push_back(event.data1 & 0x7F);
            if ((event.status & 0xF0) != 0xC0 && (event.status & 0xF0) != 0xD0) {
                out.push_back(event.data2 & 0x7F);
            }
            break;
        }
    }
    const std::size_t length = out.size() - body;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(std::string("midi chunk size exceeds 32 bit range"));
    }
    for (int i = 0; i < 4; ++i) {
        out[body - 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    return {};
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> write(Format format, std::uint16_t division,
                                                            std::span<const Track> tracks) {
    std::vector<std::uint8_t> out;
    std::size_t events = 0;
    for (const Track& track : tracks) {
        events += track.size();
    }
    // 14 bytes of header chunk, 8 per track header and a guess of 4 per event; payloads may still
    // make it grow.
    out.reserve(14 + 8 * tracks.size() + 4 * events);
    out.insert(out.end(), {'M', 'T', 'h', 'd'});
    put_u32(out, 6);
    put_u16(out, static_cast<std::uint16_t>(format));
    put_u16(out, static_cast<std::uint16_t>(std::min<std::size_t>(tracks.size(), 0xFFFF)));
    put_u16(out, division);
    for (const Track& track : tracks) {
        if (auto written = put_track(out, track); !written) {
            return std::unexpected(written.error());
        }
    }
    return out;
}

} // namespace editor::im_export::smf
