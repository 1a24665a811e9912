// Shared pieces of the MIDI tests: byte helpers, files written by mido, and
// event lists read back by mido and midicsv.
#pragma once

#include "editor/score/score_document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editor::im_export::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text);
Bytes concat(std::initializer_list<Bytes> parts);

// The bytes of a file that `body` (Python, with `mido` imported) builds as
// `mid`, a mido.MidiFile, saved by mido itself.
Bytes mido_file(std::string_view body);

// "delta,type,fields..." lines of every message of every track as mido reads
// the file; fails the test when mido refuses it.
std::string mido_events(const Bytes& file);

// midicsv's lines for the file without the header and file-end records.
std::string midicsv_events(const Bytes& file);

// A note for building scores in tests.
score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi,
                 std::uint8_t channel, std::optional<std::string> lyric = std::nullopt);

} // namespace editor::im_export::testing
