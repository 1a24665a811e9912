// The last phase of a voice-stem export: every stem is written as a mono
// 16-bit 48 kHz WAV file to ".{file}.{task}.velmora-{writer}.part" beside its
// target (beside the file a link there leads to), checked, flushed to disk and
// given the permissions of the file it replaces; only when all are staged does
// each existing target get a second name, ".{file}.{task}.velmora-{writer}.backup"
// (a hard link, or a copy where the file system has none), and the staged
// files are renamed onto their targets.
//
// At every moment each target's name holds its earlier file or its new one:
// nothing is moved off a target, and a rename puts the new file in its place
// in one step. A failed rename puts the targets already replaced back by
// renaming their backups onto them, and removes those that were new. The
// staged files and backups carry the system's mark and the writer's process
// id (base/writer_temporaries.h): a termination signal removes the staged
// ones, and what an export killed outright leaves is removed by the next
// writer in the folder.
#pragma once

#include "base/atomic_file.h"
#include "base/file_operations.h"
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
#include <string_view>
#include <utility>
#include <vector>

namespace editor::workers {

// A rename of `from` onto `to`, or a second name `to` for the file `from`.
using MoveFile = std::function<std::expected<void, base::IoError>(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to)>;

// The steps of a commit, each done for one file after another.
enum class StemExportStep {
    Staged,        // a stem written and flushed under its staged name
    BackedUp,      // an existing target given its backup name
    Committed,     // a staged stem renamed onto its target
    BackupRemoved, // after the last commit, a backup name removed
};

// How the commit touches the files: by default the real calls. Tests hand
// in ones that fail, and a watch that stops the process at a step.
struct StemExportFiles {
    // Renames a staged file onto its target, and a backup back onto it
    // (base::replace_with_file: a rename, then a flush of the folder).
    MoveFile move = base::replace_with_file;
    // Gives an existing target its backup name (base::link_file); where that
    // fails, the backup is a copy.
    MoveFile link = base::link_file;
    // Called after each step with the index of the stem in the staged order.
    std::function<void(StemExportStep step, std::size_t index)> after_step{};
};

// The target with its last component replaced by the temporary name
// (base::temporary_file_name) of "{name}.{task}" with `writer_tag` and
// `kind`, where name is that component when it is a plain UTF-8 file name,
// else "stem.wav".
std::filesystem::path stem_export_sibling(const std::filesystem::path& target, TaskId task_id,
                                          std::string_view writer_tag, std::string_view kind);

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
// cannot be moved back is kept, under the name ".{file}.{task}.backup" that
// no sweep takes where it can be renamed so, and the failure message names it.
IoResult commit_voice_stem_export(RenderedStemExport render, TaskId task_id,
                                  const std::atomic<std::uint8_t>& cancel_level,
                                  const StemExportFiles& files = {});

} // namespace editor::workers
