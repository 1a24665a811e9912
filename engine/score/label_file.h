// Reading a full-context label file named on the command line. The file is
// streamed one line at a time and each line read as label text is; only the
// limits that guard memory are added, each checked before the memory it
// guards is taken, so that an absurd or hostile file is refused at its first
// offending line instead of being rendered into exhausted memory.
//
//   auto labels = read_label_file("song.lab");
//
// Times are free as in any label text: a label may start below zero (the
// editor exports a first consonant sung before the beat that way), long past
// the first hour, before the previous label ends or before it starts. What a
// render allocates follows from the labels' durations alone (frames.h), so
// their sum is what is bounded.
#pragma once

#include "engine/error.h"
#include "engine/score/frames.h"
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

// The most the labels' durations (end minus start) may add up to, in 100 ns
// units: kMaxFrames (one hour), the frame count their geometry then has.
inline constexpr std::int64_t kMaxSongDuration = static_cast<std::int64_t>(kMaxFrames) * kFrameTicks;

// The labels of the file at `path`, each line read as by read_label_text
// (source name: the path as displayed) and checked against the limits above.
// A file that cannot be opened or read, or a line that is not UTF-8, is
// `LabelRead`; a duration that does not fit 64 bits is `ArithmeticOverflow`
// ("computing frame geometry duration", as the frame geometry reports it);
// everything else `LabelParse` at the first offending line.
std::expected<std::vector<Label>, Error> read_label_file(const std::filesystem::path& path);

} // namespace engine::score
