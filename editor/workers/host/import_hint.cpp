/*
 * Judges by the name alone, without opening the file, and gives MIDI whenever no usable extension
 * can be read from it.
 */
#include "editor/workers/host/import_hint.h"

#include "base/unicode.h"

#include <string>
#include <string_view>

namespace editor::workers {

im_export::FormatHint import_hint_for_path(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "..") {
        return im_export::FormatHint::midi();
    }
    const std::size_t dot = name.rfind('.');
    // For "tune." the dot is at 4 and 4 + 1 equals the size 5, so nothing follows it; for ".xml"
    // the dot is at 0.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return im_export::FormatHint::midi();
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!base::is_valid_utf8(extension)) {
        return im_export::FormatHint::midi();
    }
    const std::string lower = base::ascii_lowercase(extension);
    return lower == "xml" || lower == "musicxml" ? im_export::FormatHint::music_xml()
                                                 : im_export::FormatHint::midi();
}

} // namespace editor::workers
