#include "editor/ui/application/launch_diagnostics.h"

namespace editor::ui {

SupportDiagnostics launch_diagnostics(const settings::AppSettings& settings, const AppPaths& paths) {
    SupportDiagnostics report;
    report.renderer =
        std::string(settings.renderer == settings::RendererPref::Vulkan ? kRendererVulkan : kRendererOpenGl);
    report.present_mode = std::string(kPresentModeNames[static_cast<std::size_t>(settings.present_mode)]);
    report.maximum_frame_latency = settings.max_frame_latency;
    report.cpu_workers = settings.cpu_workers;
    report.inference_providers = {std::string(settings::engine_name(settings.timing_provider)),
                                  std::string(settings::engine_name(settings.pitch_provider)),
                                  std::string(settings::engine_name(settings.melspec_provider)),
                                  std::string(settings::engine_name(settings.vocoder_provider))};
    report.portable_mode = paths.portable;
    report.executable_dir = sanitized_path(paths.exe_dir);
    report.models_directory = sanitized_path(settings.models_directory);
    report.runtime_directory = sanitized_path(settings.runtime_directory);
    report.active_runtime = settings.active_runtime;
    report.audio_host = settings.audio_host;
    report.audio_device = settings.audio_device;
    const ModelReport model = model_report(report_model_folder(settings.default_model_path, std::nullopt));
    report.model_id = model.model_id;
    report.model_version = model.model_version;
    report.model_path = model.model_path;
    report.diagnostic_collection = settings.diagnostic_collection;
    return report;
}

} // namespace editor::ui
