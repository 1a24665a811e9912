#include "editor/workers/jobs/run_io_job.h"

#include "base/overloaded.h"
#include "editor/ui/shell/settings/settings_file.h"
#include "editor/workers/jobs/engine_jobs.h"
#include "editor/workers/jobs/engine_preview.h"
#include "editor/workers/jobs/first_run_inference_job.h"
#include "editor/workers/jobs/in_memory_preview.h"
#include "editor/workers/jobs/job_catalogue.h"
#include "editor/workers/jobs/stem_bake.h"

#include <fmt/format.h>

namespace editor::workers {

void JobContext::report(IoProgress message) const {
    message.task_id = task_id;
    (void)progress.send(std::move(message));
}

InstallProgress install_progress(const JobContext& context, std::string_view title_id) {
    return [&context, title_id](float fraction, std::string_view) {
        IoProgress progress;
        progress.message = i18n::UiMessage(title_id);
        progress.fraction = fraction;
        context.report(std::move(progress));
    };
}

IoResult run_io_job(IoJob job, const JobContext& context) {
    return std::visit(
        base::Overloaded{
            [&](job::RestartEngine&) -> IoResult { return run_restart_engine(context); },
            [&](job::KeepAliveModels& keep_alive) -> IoResult {
                return run_keep_alive_models(std::move(keep_alive), context);
            },
            [&](job::BakeStems& bake) -> IoResult { return stage_and_render_stems(bake, true, context); },
            [&](job::EnginePreview& preview) -> IoResult { return run_engine_preview(preview, context); },
            [&](job::InMemoryPreview& preview) -> IoResult {
                return run_in_memory_preview(preview, context);
            },
            [&](job::FirstRunInference& check) -> IoResult {
                return run_first_run_inference(check, context);
            },
            [](job::SaveSettings& save) -> IoResult {
                auto saved =
                    settings::save_settings_file(settings::AppSettings::config_path(), save.settings);
                if (!saved) {
                    return result::Failed{std::move(saved.error())};
                }
                return result::SaveSettings{std::move(save.settings)};
            },
            [&](auto&) -> IoResult {
                return result::Failed{
                    fmt::format("{}: this job is not available yet", catalogue_entry(job).title)};
            },
        },
        job);
}

} // namespace editor::workers
