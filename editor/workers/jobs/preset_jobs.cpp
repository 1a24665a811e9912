#include "editor/workers/jobs/preset_jobs.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/workers/jobs/score_job_frame.h"

#include <fmt/format.h>

namespace editor::workers {

namespace fs = std::filesystem;

namespace {

// Writes the preset and names the result; `context_text` prefixes a failure.
IoResult write_preset(const fs::path& path, f0fxp::F0FxPreset preset, bool is_default,
                      std::string_view context_text) {
    auto written = f0fxp::write_preset_atomic(path, preset);
    if (!written) {
        return result::Failed{fmt::format("{}: {}", context_text, written.error().message())};
    }
    return result::SaveF0FxPreset{std::move(*written), std::move(preset), is_default};
}

} // namespace

IoResult rescan_plugins(job::RescanPlugins job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    plugins::invalidate_registry_cache(job.paths);
    return result::RescanPlugins{plugins::load_registry(job.paths)};
}

IoResult set_default_f0fx_preset(job::SetDefaultF0FxPreset job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    return write_preset(job.path, std::move(job.preset), true, "Set default F0 FX preset");
}

} // namespace editor::workers
