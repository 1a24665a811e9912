/*
 * Reloads the plug-in registry and reads or writes F0 effect presets, handing back each outcome as
 * an IoResult. The two dialog jobs share one filter and one order of steps: ask for the file,
 * return if the dialog gave a stop, look for a cancel, then touch the file. Saving and setting the
 * default end in the same helper and differ in where the path comes from, the failure prefix and
 * the is_default flag.
 */
#include "editor/workers/jobs/preset_jobs.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/score/loaded_numbers.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"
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
    // The path reported is the one the write returns rather than `path`, because an ending may
    // have been appended to the name on the way.
    return result::SaveF0FxPreset{std::move(*written), std::move(preset), is_default};
}

DialogPick preset_pick() {
    return DialogPick::static_filters({{kPresetFilterName, {kPresetFilterExtension}}});
}

} // namespace

IoResult rescan_plugins(job::RescanPlugins job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    plugins::invalidate_registry_cache(job.paths);
    return result::RescanPlugins{plugins::load_registry(job.paths)};
}

IoResult load_f0fx_preset(job::LoadF0FxPreset job, const JobContext& context) {
    const DialogAnswer chosen = WorkerHost::pick_file(preset_pick());
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    // Both layers of the answer are dereferenced without a test of their own, which relies on
    // dialog_stop having returned for an answer that holds no path. Keep that check ahead of this
    // line.
    auto preset = f0fxp::read_preset(**chosen, job.catalog);
    if (!preset) {
        return result::Failed{fmt::format("Load F0 FX preset: {}", preset.error().message())};
    }
    // Values of packages the catalogue does not know pass unchecked: one
    // that is no number would reach the inspector and the plug-in as it is.
    const std::size_t held = score::null_non_finite_values(preset->parameters);
    return result::LoadF0FxPreset{std::move(**chosen), std::move(*preset), held};
}

IoResult save_f0fx_preset(job::SaveF0FxPreset job, const JobContext& context) {
    const DialogAnswer chosen = WorkerHost::save_file(preset_pick(), job.suggested_name);
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    return write_preset(**chosen, std::move(job.preset), false, "Save F0 FX preset");
}

IoResult set_default_f0fx_preset(job::SetDefaultF0FxPreset job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    return write_preset(job.path, std::move(job.preset), true, "Set default F0 FX preset");
}

} // namespace editor::workers
