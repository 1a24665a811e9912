// The settings file's text: one object-notation record of the 33 fields.
//
// Reading is lenient about what is absent and strict about what is there:
// fields come in any order and absent ones take the default record's values;
// an unknown field is read and dropped; a field given twice, a value of the
// wrong type, an enumeration identifier in another case, a type name other
// than "AppSettings" or anything but comments after the record fails the whole
// read.
//
// Writing gives the one layout: "(" and a line break, every field on its own
// line indented two spaces in declaration order, the key map and its chords
// laid out below it, no type names, floats always with a fraction ("10.0",
// "0.18"), and ")" with no line break after it.
#pragma once

#include "base/object_notation_reader.h"
#include "base/object_notation_writer.h"
#include "editor/settings/app_settings.h"

#include <expected>
#include <string>
#include <string_view>

namespace editor::settings {

// The record of `text`; absent fields take their values from `defaults`
// (the default record, AppSettings::defaults()).
std::expected<AppSettings, base::ObjectNotationError> read_settings_text(std::string_view text,
                                                                         const AppSettings& defaults);

std::expected<std::string, base::ObjectNotationWriteError> write_settings_text(const AppSettings& settings);

} // namespace editor::settings
