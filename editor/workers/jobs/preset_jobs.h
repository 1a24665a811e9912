// The plug-in rescan and the F0 effect preset jobs of the Filesystem lane.
// None sends progress; a cancel is looked at once, after the dialog if the
// job has one, and nothing is read or written after it.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

#include <string_view>

namespace editor::workers {

// The one filter of the preset dialogs.
inline constexpr std::string_view kPresetFilterName = "Velmora F0 FX preset";
inline constexpr std::string_view kPresetFilterExtension = "f0fxp.ron";

// Drops the cached registry first, so that packages added or removed on disk
// since the last load are seen. Problems with single packages are warnings
// inside the registry: the job has no failure of its own.
IoResult rescan_plugins(job::RescanPlugins job, const JobContext& context);

// "Load F0 FX preset: {}" on a read, parse or validation error.
IoResult load_f0fx_preset(job::LoadF0FxPreset job, const JobContext& context);

// "Save F0 FX preset: {}"; the ".f0fxp.ron" ending is appended when the
// chosen name lacks it, and the result names the file written.
IoResult save_f0fx_preset(job::SaveF0FxPreset job, const JobContext& context);

// "Set default F0 FX preset: {}"; no dialog.
IoResult set_default_f0fx_preset(job::SetDefaultF0FxPreset job, const JobContext& context);

} // namespace editor::workers
