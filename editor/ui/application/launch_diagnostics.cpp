/*
 * Builds the support report in one pass: the settings and paths are copied in, then the installed
 * runtimes are searched for the active one, then the model is looked up. A lookup that finds
 * nothing leaves its fields at the report's defaults, so a missing runtime does not stop the
 * report.
 */
#include "editor/ui/application/launch_diagnostics.h"

#include "base/white_space.h"
#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"
#include "editor/settings/provider_family.h"

namespace editor::ui {

diagnostics::SupportDiagnostics launch_diagnostics(const settings::AppSettings& settings,
                                                   const AppPaths& paths) {
    diagnostics::SupportDiagnostics report;
    report.renderer =
        std::string(settings.renderer == settings::RendererPref::Vulkan ? diagnostics::kRendererVulkan
                                                                        : diagnostics::kRendererOpenGl);
    // The enum value is the index into the name table, so the two must keep the same order and
    // length.
    report.present_mode =
        std::string(diagnostics::kPresentModeNames[static_cast<std::size_t>(settings.present_mode)]);
    report.maximum_frame_latency = settings.max_frame_latency;
    report.cpu_workers = settings.cpu_workers;
    const std::array<std::string_view, 4> providers = settings::stage_provider_names(settings);
    report.inference_providers = {std::string(providers[0]), std::string(providers[1]),
                                  std::string(providers[2]), std::string(providers[3])};
    report.portable_mode = paths.portable;
    // Directories and the runtime library pass through sanitized_path before they enter the
    // report.
    report.executable_dir = diagnostics::sanitized_path(paths.exe_dir);
    report.models_directory = diagnostics::sanitized_path(settings.models_directory);
    report.runtime_directory = diagnostics::sanitized_path(settings.runtime_directory);
    report.active_runtime = settings.active_runtime;
    report.audio_host = settings.audio_host;
    report.audio_device = settings.audio_device;
    for (const runtime::RuntimeInstallOutcome& installed :
         runtime::installed_runtimes(settings.runtime_directory)) {
        // The first runtime whose id matches wins. With no match, runtime_version and
        // runtime_library stay as the report was constructed.
        if (installed.id == settings.active_runtime) {
            report.runtime_version = installed.version;
            report.runtime_library = diagnostics::sanitized_path(installed.library);
            break;
        }
    }
    // The voice catalogue is read only when the settings name no model folder.
    const std::optional<std::filesystem::path> catalogue_folder =
        base::is_blank(settings.default_model_path) ? models::default_model_path(settings.models_directory)
                                                    : std::nullopt;
    // Both candidates are handed over; the catalogue folder is empty whenever the settings name a
    // model folder.
    const diagnostics::ModelReport model = diagnostics::model_report(
        diagnostics::report_model_folder(settings.default_model_path, catalogue_folder));
    report.model_id = model.model_id;
    report.model_version = model.model_version;
    report.model_path = model.model_path;
    report.diagnostic_collection = settings.diagnostic_collection;
    return report;
}

} // namespace editor::ui
