// The first two phases of a voice-stem export: planning (where the stems go,
// one target per voice, and the user's consent before existing files are
// replaced) and rendering (the stem bake without reference audio). The
// commit is in stem_export_commit.h.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace editor::workers {

// The file an active-voice export writes for the chosen path: a UTF-8 name
// loses every ".wav" ending (any case) and gains one ("Take.WAV.wav" gives
// "Take.wav", "take.mp3" gives "take.mp3.wav", ".wav" stays); any other name
// has its extension replaced by "wav".
std::filesystem::path single_stem_target(const std::filesystem::path& chosen);

// One target per track id that has a name (the last entry of a track id
// wins): `single_target` when given, else `output_dir` joined with the name.
// "Stem export target names are incomplete" when a track id has none.
std::expected<std::vector<StemExportTarget>, std::string>
plan_stem_targets(std::span<const std::string> track_ids,
                  std::span<const std::pair<std::string, std::string>> names,
                  const std::filesystem::path& output_dir, const std::filesystem::path* single_target);

// Asks for the folder (or, for the active voice alone, the file) and, when
// any target already exists, whether to replace it; then plans the targets.
// Beyond a folder export's check of every name, an active-voice export also
// asks before replacing a file it was not pointed at: the one its chosen name
// became ("take.mp3" chosen, "take.mp3.wav" written).
IoResult prepare_voice_stem_export(job::PrepareVoiceStemExport job, const JobContext& context);

// RenderVoiceStems, or the bake's own Cancelled, Failed or EngineFailed.
IoResult render_voice_stems(job::RenderVoiceStems job, const JobContext& context);

} // namespace editor::workers
