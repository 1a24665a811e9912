// How long a name may be once it has entered the editor: a voice's name, a
// document's name, a package's id and name, the labels of a package's
// controls, a language id, a key's name, an audio host or device. Names come
// from project files, packages and the settings file, any of which another
// program may have written, or written to harm: a name of hundreds of
// megabytes would otherwise be copied into every log line and list entry
// that shows it and measured on every frame.
//
// Where a name enters (a project opens, a score is imported, a package is
// loaded, the settings are read) it is cut to kMaxNameBytes at a character
// boundary, and the cut is told: long_names_notice says how many.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace editor {

// No honest name comes near this: names are words or short phrases (a
// device name or a package id is tens of bytes), a file system takes 255
// bytes for a file's name, and the window title shows the first 1024 bytes
// of a document's name. 1024 bytes still hold 341 characters of a script of
// three-byte letters.
inline constexpr std::size_t kMaxNameBytes = 1024;

// Cuts `name` to at most kMaxNameBytes at a character boundary; whether it
// was longer.
bool cut_long_name(std::string& name);
bool cut_long_name(std::optional<std::string>& name); // an absent name stays absent

// "{count} name(s) were longer than 1024 bytes and were cut".
std::string long_names_notice(std::size_t count);

} // namespace editor
