// The key map in the settings file: a map in braces from action identifier
// (bare, not quoted) to chord record, in action order:
//
//     {
//       new: (
//         ctrl: true,
//         alt: false,
//         shift: false,
//         key: "N",
//       ),
//       ...
//     }
//
// Reading takes entries in any order; an action given twice keeps its later
// chord; an identifier that names no action fails the read. A chord may carry
// the type name "KeyChord"; its fields come in any order, other fields are
// skipped, and each of ctrl, alt, shift and key must be given exactly once.
#pragma once

#include "base/object_notation_reader.h"
#include "base/object_notation_writer.h"
#include "editor/keybinds/keymap.h"

namespace editor::keybinds {

// The key map of the settings file, read and written as a record field
// (found by argument-dependent lookup, as base/record_io.h says).
//
// Reads the map into `keymap`, which starts empty; actions the text does not
// name stay absent (the settings loader completes them).
base::ObjectNotationReader::Status read_value(base::ObjectNotationReader& reader, Keymap& keymap);

void write_value(base::ObjectNotationWriter& writer, const Keymap& keymap);

} // namespace editor::keybinds
