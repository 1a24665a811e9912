/*
 * Escapes the five special characters in a single pass over the bytes, so replacements are never
 * escaped again.
 */
#include "editor/surface/musicxml/xml_escape.h"

namespace editor::surface::musicxml {

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte can't split a character wrongly: all bytes of a multi-byte UTF-8 sequence
    // are 0x80 or above.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace editor::surface::musicxml
