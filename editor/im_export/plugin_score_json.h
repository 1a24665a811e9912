// The JSON a plug-in score format exchanges with its script: the payloads
// the host sends for an import and an export, and what the host makes of the
// replies. Elements of a reply that are not of the expected kind are skipped
// or read as defaults; only the faults named below fail. A byte buffer (a
// binary value: a resolved buffer reference) is read as bytes only where an
// export's file is; anywhere else it is no array, so "tracks" holding one is
// invalid and "notes" or "diagnostics" holding one give nothing.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/score/score_document.h"

#include "base/json_value.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::im_export {

// "import." and the first extension, or "import.bin" without one.
std::string plugin_import_file_name(std::span<const std::string> extensions);

// {"content": the bytes as text (invalid UTF-8 replaced by U+FFFD),
//  "file": {"bytes": {"_ref": "Uint8Array", "_id": 1}, "name": file name},
//  "filename": file name, "format": format id}.
nlohmann::json plugin_import_payload(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                     std::string_view format_id);

// The score of an import reply: its "tracks" (which must then be an array),
// else its single "track", else nothing. Track i goes to channel i up to 15,
// 15 for 16..255 and 0 beyond; notes read "pitch"/"midi" (low 8 bits, else
// 60), "startTick"/"start" and "endTick", else the start plus
// "durationTick"/"duration" (else 480), and "lyric". "Missing or invalid
// 'tracks' array in plugin response" when "tracks" is not an array.
std::expected<score::ScoreDocument, IoError> score_from_plugin_reply(const nlohmann::json& reply);

// One warning per element of an object reply's "diagnostics" array: its
// text "code" (else "plugin") and "message" (else "plugin diagnostic").
std::vector<IoWarning> plugin_reply_warnings(const nlohmann::json& reply);

// {"format": id, "track": the first track, "tracks": one track per channel
// with notes, channels ascending}; each track {"castId", "channel", "name"
// "Voice {channel + 1}", "notes": [{"durationTick", "endTick", "lyric" (or
// null), "midi", "pitch", "startTick"}] in document order}. A score without
// notes gives one empty track "Voice 1" on channel 0 without "castId".
nlohmann::json plugin_export_payload(const score::ScoreDocument& score, std::string_view format_id);

// The file an export reply stands for: a text reply's UTF-8 bytes; an
// object's text "content"; the bytes of a byte buffer (a binary value, as a
// resolved buffer reference leaves it) standing as the reply or as an
// object's "bytes"; the elements of an object's "bytes" array or of an array
// reply (non-negative integers, 256 and above giving 0, else "export bytes
// array must contain numbers"); anything else the reply as JSON indented by
// two spaces, byte buffers as arrays of numbers ("export response serialize:
// {}" when that fails, or when its buffers hold more than a sixteenth of the
// script memory limit).
std::expected<std::vector<std::uint8_t>, IoError> export_bytes_from_reply(const nlohmann::json& reply);

} // namespace editor::im_export
