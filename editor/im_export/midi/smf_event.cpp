/*
 * Builds channel and meta events in the form the reader gives them, ready for the writer.
 */
#include "editor/im_export/midi/smf.h"

namespace editor::im_export::smf {

Event Event::note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    Event e;
    e.delta = delta;
    // The status stays 0x90 even when velocity 0 makes this a NoteOff, so the writer still sends a
    // note on.
    e.kind = velocity == 0 ? EventKind::NoteOff : EventKind::NoteOn;
    e.status = static_cast<std::uint8_t>(0x90 | (channel & 0x0F));
    e.data1 = key;
    e.data2 = velocity;
    return e;
}

Event Event::note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    Event e;
    e.delta = delta;
    e.kind = EventKind::NoteOff;
    e.status = static_cast<std::uint8_t>(0x80 | (channel & 0x0F));
    e.data1 = key;
    e.data2 = velocity;
    return e;
}

Event Event::meta_event(std::uint32_t delta, std::uint8_t type, std::string bytes) {
    Event e;
    e.delta = delta;
    e.kind = EventKind::Meta;
    // The meta type takes the place of the status; the writer supplies the 0xFF before it.
    e.status = type;
    e.bytes = std::move(bytes);
    return e;
}

} // namespace editor::im_export::smf
