// What the result handling's arms share, and the arms of the install,
// engine preview, stem and sound-cache results (engine_results.cpp).
#pragma once

#include "editor/ui/application/velmora_app.h"

#include <cstdint>
#include <string>
#include <vector>

namespace editor::ui {

// `preview_submitted` becomes whether a preview runs or waits on the Engine
// lane.
void recount_previews(VelmoraApp& app);
// A queued or running target becomes the bare track in `phase` (Failed or
// Cancelled); a finished or absent one stays.
void end_preview_target(PreviewTarget& target, PreviewPhase phase);
// Playback stops at tick 0, and the audio output with it.
void reset_playback(VelmoraApp& app);
// Engine log lines into the render log, levels mapped, in order.
void push_log_lines(shell::RenderProgress& progress, const std::vector<diagnostics::ParsedLogLine>& lines);
// "{:.1} MiB" of a byte count: 10485760 gives "10.0 MiB".
std::string mebibytes(std::uint64_t bytes);

void apply_model_installed(VelmoraApp& app, workers::result::InstallModel& installed);
void apply_runtime_installed(VelmoraApp& app, workers::result::InstallRuntime& installed);
void apply_first_run_passed(VelmoraApp& app, const workers::result::FirstRunInference& passed);
void apply_sound_cache_loaded(VelmoraApp& app, workers::result::LoadSoundCache& loaded);
void apply_engine_preview(VelmoraApp& app, workers::result::Preview& preview);
// False when the bake was for an older document and was dropped unseen
// (no repaint).
bool apply_stems_baked(VelmoraApp& app, workers::result::BakeStems& baked);
bool apply_voice_stems_exported(VelmoraApp& app, workers::result::CommitVoiceStemExport& exported);

} // namespace editor::ui
