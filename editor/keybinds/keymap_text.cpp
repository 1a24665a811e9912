/*
 * Reads and writes the key map as a map from action identifier to chord record. Both directions
 * take the names from the key action table, and the record description fixes the field numbers
 * that read_chord switches on. Reading stops at the first error and passes its status up; writing
 * follows the action order, whatever order was read.
 */
#include "editor/keybinds/keymap_text.h"

#include "base/record_io.h"

#include <fmt/format.h>

namespace editor::keybinds {
namespace {

const base::RecordDescription kKeyChordRecord{
    .type_name = "KeyChord",
    .fields = {{.name = "ctrl"}, {.name = "alt"}, {.name = "shift"}, {.name = "key"}},
};

// The field number is the position in kKeyChordRecord.fields (0 is ctrl, 3 is key), so reordering
// that list means renumbering these cases.
base::ObjectNotationReader::Status read_chord(base::ObjectNotationReader& reader, KeyChord& chord) {
    return base::read_record(reader, kKeyChordRecord, [&](std::size_t field) {
        switch (field) {
        case 0:
            return reader.read(chord.ctrl);
        case 1:
            return reader.read(chord.alt);
        case 2:
            return reader.read(chord.shift);
        default:
            return reader.read(chord.key);
        }
    });
}

} // namespace

base::ObjectNotationReader::Status read_value(base::ObjectNotationReader& reader, Keymap& keymap) {
    // Drops earlier contents first. After a failed read the map holds the entries completed before
    // the error.
    keymap = Keymap{};
    base::SequenceCursor cursor;
    if (auto s = reader.begin_map(cursor); !s) {
        return s;
    }
    while (true) {
        std::string_view name;
        if (auto s = reader.next_identifier_key(cursor, name); !s) {
            return s;
        }
        // Tested before name is used, since the end of the map brings no further key.
        if (cursor.done) {
            return {};
        }
        const std::optional<KeyAction> action = key_action_from_identifier(name);
        if (!action) {
            return reader.error_here(base::ObjectNotationErrorKind::UnknownVariant,
                                     fmt::format("Unexpected key action `{}`", name));
        }
        KeyChord chord;
        if (auto s = read_chord(reader, chord); !s) {
            return s;
        }
        keymap.set(*action, std::move(chord));
    }
}

void write_value(base::ObjectNotationWriter& writer, const Keymap& keymap) {
    writer.begin_map();
    for (const KeyAction action : kAllKeyActions) {
        const KeyChord* chord = keymap.find(action);
        if (chord == nullptr) {
            // An absent action is left out, so reading the text back leaves it absent too.
            continue;
        }
        writer.identifier_key(identifier(action));
        writer.begin_record("KeyChord");
        writer.field("ctrl");
        writer.write(chord->ctrl);
        writer.field("alt");
        writer.write(chord->alt);
        writer.field("shift");
        writer.write(chord->shift);
        writer.field("key");
        writer.write(chord->key);
        writer.end_record();
    }
    writer.end_map();
}

} // namespace editor::keybinds
