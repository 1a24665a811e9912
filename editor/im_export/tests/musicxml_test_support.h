// Shared pieces of the MusicXML tests: small documents built from measures,
// and an independent reading of a document by Python's ElementTree.
#pragma once

#include "editor/im_export/io_adapter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editor::im_export::testing {

// A partwise document with one `part` per entry, each holding the given
// measure elements; the part list names them P1, P2, ...
std::string partwise(const std::vector<std::string>& parts);

// `<measure number="n">body</measure>`.
std::string measure(int number, std::string_view body);

// n measures numbered from 1, each holding `body` followed by its own number
// as a `<!-- n -->` comment, so that tests can see measures moved.
std::vector<std::string> numbered_measures(int n, std::string_view body = "");

// A pitched note: `<note><pitch>...</pitch><duration>d</duration>extra</note>`.
std::string pitched(char step, int octave, std::uint32_t duration, std::string_view extra = "");

// The bytes of a text.
std::vector<std::uint8_t> utf8(std::string_view text);

// The text converted by iconv from UTF-8 to `encoding` ("UTF-16LE", ...).
std::vector<std::uint8_t> iconv_to(std::string_view encoding, std::string_view text);

// "midi:start:end:tie:slur:lyric" lines of every note in document order as
// Python's ElementTree reads a MusicXML export (ticks in divisions).
std::string elementtree_notes(std::string_view document);

// Compact "start-end:midi:channel:lyric:slur" lines of a score's notes.
std::string note_lines(const score::ScoreDocument& score);

// The codes of the warnings, in order.
std::vector<std::string> warning_codes(const std::vector<IoWarning>& warnings);

} // namespace editor::im_export::testing
