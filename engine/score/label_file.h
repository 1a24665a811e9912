// Reading a full-context label file named on the command line. The file is
// streamed one line at a time under limits that no real song reaches, each
// checked before the memory it guards is taken, and its labels must follow
// one another in time: an absurd or hostile file is refused at its first
// offending line instead of being rendered into exhausted memory or a
// distorted take.
//
//   auto labels = read_label_file("song.lab");
//
// A label may start where the previous one started (a shared onset: "k" and
// "a" of one syllable); otherwise it starts no earlier than every label
// before it has ended. Gaps between labels stay allowed.
#pragma once

#include "engine/error.h"
#include "engine/score/label.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace engine::score {

// A full-context line is a few hundred bytes; no line of a real file comes
// near this, and a longer one is refused before it is held.
inline constexpr std::size_t kMaxLabelLineBytes = 4096;

// One label per phoneme: a song of an hour sung at 27 phonemes a second,
// far past any singer.
inline constexpr std::size_t kMaxLabels = 100'000;

// One hour in 100 ns units, the most audio the studio's stage arrays hold:
// every label time lies between 0 and this, and so does the sum of the
// labels' durations, which sets the frames of a render.
inline constexpr std::int64_t kMaxSongDuration = std::int64_t{36'000'000'000};

// The labels of the file at `path`, each line read as by read_label_text
// (source name: the path as displayed) and checked against the limits above
// and the order of their times. A file that cannot be opened or read,
// or a line that is not UTF-8, is `LabelRead`; everything else `LabelParse`
// at the first offending line.
std::expected<std::vector<Label>, Error> read_label_file(const std::filesystem::path& path);

} // namespace engine::score
