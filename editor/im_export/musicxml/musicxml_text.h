// The text of a MusicXML file: UTF-16 in either byte order (with or without a
// byte-order mark) or UTF-8 (with or without one).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace editor::im_export {

// The document as UTF-8 text, or "empty MusicXML payload", or "MusicXML is
// not valid UTF-8 or UTF-16 ({})" with the position of the fault.
//
// UTF-16 is recognised by a mark (FF FE little-endian, FE FF big-endian) or,
// without one, by a first "<" next to a zero byte; both need at least four
// bytes. The units are decoded strictly, an odd last byte ignored and a
// leading U+FEFF dropped; input that fails as UTF-16 is read as UTF-8 whole.
std::expected<std::string, std::string> decode_musicxml_text(std::span<const std::uint8_t> bytes);

} // namespace editor::im_export
