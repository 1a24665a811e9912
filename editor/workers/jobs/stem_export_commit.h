// The last phase of a voice-stem export: every stem is written as a mono
// 16-bit 48 kHz WAV file to ".{file}.{task}.part" beside its target, checked
// and flushed to disk; only when all are staged are the existing targets
// moved aside to ".{file}.{task}.backup" and the staged files renamed onto
// their targets. A failed rename puts every target back as it was.
#pragma once

#include "base/atomic_file.h"
#include "base/io_error.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace editor::workers {

// The commit's one way of moving a file (by default base::replace_with_file:
// a rename, then a flush of the folder); tests hand in one that fails.
using MoveFile = std::function<std::expected<void, base::IoError>(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to)>;

// The target with its last component replaced by ".{name}.{task}.{suffix}",
// where name is that component when it is a plain UTF-8 file name, else
// "stem.wav".
std::filesystem::path stem_export_sibling(const std::filesystem::path& target, TaskId task_id,
                                          std::string_view suffix);

// The first channel of each complete frame; the samples unchanged for 0 or 1
// channel.
std::vector<float> first_channel(std::span<const float> samples, std::uint16_t channels);

// The key under which two target paths count as one file: the path as text
// (invalid UTF-8 replaced), "/" turned into "\", lower-cased.
std::string stem_path_key(const std::filesystem::path& path);

// (file, target) pairs of the staged stems or the backups.
using StemFilePairs = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Removes every staged temporary file, ignoring errors. Backups are left to
// the rollback.
void cleanup_stem_export(const StemFilePairs& staged, const StemFilePairs& backups);

// CommitVoiceStemExport, or Cancelled (a cancel level raised by the time the
// stems are staged, the one place it is looked at) or Failed. A backup that
// cannot be moved back stays on disk, and the failure message names it.
IoResult commit_voice_stem_export(RenderedStemExport render, TaskId task_id,
                                  const std::atomic<std::uint8_t>& cancel_level,
                                  const MoveFile& move = base::replace_with_file);

} // namespace editor::workers
