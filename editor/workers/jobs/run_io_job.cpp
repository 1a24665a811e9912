/*
 * Dispatches a queued job to the function that carries it out and returns that function's result.
 * The job is a variant, and one visit picks the arm for its kind; most arms just forward the job
 * and the context, while saving the settings is done in place. Progress flows the other way,
 * through JobContext::report, which marks each message with the task it belongs to.
 * install_progress adapts that channel to the callback form with a fraction.
 */
#include "editor/workers/jobs/run_io_job.h"

#include "base/overloaded.h"
#include "editor/settings/settings_file.h"
#include "editor/workers/jobs/audition_cache.h"
#include "editor/workers/jobs/choose_score.h"
#include "editor/workers/jobs/engine_jobs.h"
#include "editor/workers/jobs/engine_preview.h"
#include "editor/workers/jobs/export_labels.h"
#include "editor/workers/jobs/export_plugin_format.h"
#include "editor/workers/jobs/first_run_inference_job.h"
#include "editor/workers/jobs/import_score.h"
#include "editor/workers/jobs/in_memory_preview.h"
#include "editor/workers/jobs/install_jobs.h"
#include "editor/workers/jobs/job_catalogue.h"
#include "editor/workers/jobs/preset_jobs.h"
#include "editor/workers/jobs/project_jobs.h"
#include "editor/workers/jobs/reference_jobs.h"
#include "editor/workers/jobs/stem_bake.h"
#include "editor/workers/jobs/stem_export_commit.h"
#include "editor/workers/jobs/voice_stem_export.h"

#include <fmt/format.h>

namespace editor::workers {

void JobContext::report(IoProgress message) const {
    // The id is stamped here, over whatever the caller had set, so jobs can build progress
    // messages without knowing their task. The outcome of the send is dropped: a message that does
    // not get through does not stop the job.
    message.task_id = task_id;
    (void)progress.send(std::move(message));
}

InstallProgress install_progress(const JobContext& context, std::string_view title_id) {
    // The callback holds the context by reference and title_id as a view, so both the context and
    // the characters behind the title must outlive it. Its second argument is ignored; the message
    // shown is the fixed title, and the fraction alone moves.
    return [&context, title_id](float fraction, std::string_view) {
        IoProgress progress;
        progress.message = i18n::UiMessage(title_id);
        progress.fraction = fraction;
        context.report(std::move(progress));
    };
}

// The job is taken by value, so this function owns it and arms may move its contents out. The
// visit passes it as an lvalue, which is why the arms take references and the ones that give the
// job away say std::move. Arms with an empty capture list do not use the context, so those jobs
// get neither the cancel level nor the progress channel from here.
IoResult run_io_job(IoJob job, const JobContext& context) {
    return std::visit(
        base::Overloaded{
            [&](job::RestartEngine&) -> IoResult { return run_restart_engine(context); },
            [&](job::KeepAliveModels& keep_alive) -> IoResult {
                return run_keep_alive_models(std::move(keep_alive), context);
            },
            [&](job::BakeStems& bake) -> IoResult { return stage_and_render_stems(bake, true, context); },
            [&](job::OpenProject&) -> IoResult { return run_open_project(context); },
            [](job::OpenProjectWorkspace& open) -> IoResult { return run_open_project_workspace(open); },
            [](job::LoadSoundCache& load) -> IoResult {
                // The same loader that ends run_open_project_workspace, here without a sync before
                // it: the project is read as it stands.
                return load_audition_cache(load.project, load.track_ids);
            },
            [&](job::CompactProject& compact) -> IoResult { return run_compact_project(compact, context); },
            [&](job::SaveProject& save) -> IoResult { return run_save_project(save, context); },
            [&](job::ImportReference& import) -> IoResult { return run_import_reference(import, context); },
            [](job::DeleteReferenceVoice& remove) -> IoResult { return run_delete_reference_voice(remove); },
            [&](job::EnginePreview& preview) -> IoResult { return run_engine_preview(preview, context); },
            [&](job::InMemoryPreview& preview) -> IoResult {
                return run_in_memory_preview(preview, context);
            },
            [&](job::FirstRunInference& check) -> IoResult {
                return run_first_run_inference(check, context);
            },
            [](job::SaveSettings& save) -> IoResult {
                // The settings are written first and moved into the result afterwards. Moving them
                // earlier would leave the write with an emptied object. On failure the error text
                // is passed on without a prefix.
                auto saved =
                    settings::save_settings_file(settings::AppSettings::config_path(), save.settings);
                if (!saved) {
                    return result::Failed{std::move(saved.error())};
                }
                return result::SaveSettings{std::move(save.settings)};
            },
            [&](job::ChooseScore&) -> IoResult { return choose_score(context); },
            [&](job::ImportScore& j) -> IoResult { return import_score(std::move(j), context); },
            [&](job::ImportPluginFormat& j) -> IoResult {
                return import_plugin_format(std::move(j), context);
            },
            [&](job::ExportPluginFormat& j) -> IoResult {
                return export_plugin_format(std::move(j), context);
            },
            [&](job::RescanPlugins& rescan) -> IoResult {
                return rescan_plugins(std::move(rescan), context);
            },
            [&](job::LoadF0FxPreset& load) -> IoResult { return load_f0fx_preset(std::move(load), context); },
            [&](job::SaveF0FxPreset& save) -> IoResult { return save_f0fx_preset(std::move(save), context); },
            [&](job::ExportLabels& labels) -> IoResult { return export_labels(std::move(labels), context); },
            [&](job::PrepareVoiceStemExport& prepare) -> IoResult {
                return prepare_voice_stem_export(std::move(prepare), context);
            },
            [&](job::SetDefaultF0FxPreset& set) -> IoResult {
                return set_default_f0fx_preset(std::move(set), context);
            },
            [&](job::RenderVoiceStems& render) -> IoResult {
                return render_voice_stems(std::move(render), context);
            },
            [&](job::CommitVoiceStemExport& commit) -> IoResult {
                // Gets the task id and the cancel level instead of the whole context, so the
                // commit has no progress channel from this call.
                return commit_voice_stem_export(std::move(commit.render), context.task_id,
                                                context.cancel_level);
            },
            [&](job::InstallRuntime& install) -> IoResult { return run_install_runtime(install, context); },
            [&](job::InstallModel& install) -> IoResult { return run_install_model(install, context); },
            [&](auto&) -> IoResult {
                // Catches the kinds that have no arm above, since overload resolution prefers an
                // exact, non-template arm to this generic one. A kind newly added to the variant
                // therefore compiles without an arm and fails here at run time. `job` is the whole
                // variant, which catalogue_entry needs, and is still intact because no other arm
                // has run. The title put into the text is a message id, not translated wording.
                return result::Failed{
                    fmt::format("{}: this job is not available yet", catalogue_entry(job).title)};
            },
        },
        job);
}

} // namespace editor::workers
