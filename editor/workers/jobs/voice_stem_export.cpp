/*
 * Turns the user's choice of file or folder into a StemExportPlan, then bakes the stems for such a
 * plan. Planning settles the paths, collects the files already there, asks for consent and only
 * then pairs track ids with targets. Rendering takes the finished plan and hands it on inside its
 * result together with the baked audio. A stop or failure at any step returns early with its own
 * result.
 */
#include "editor/workers/jobs/voice_stem_export.h"

#include "base/unicode.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/score_job_frame.h"
#include "editor/workers/jobs/stem_bake.h"

#include <map>

namespace editor::workers {

namespace fs = std::filesystem;

fs::path single_stem_target(const fs::path& chosen) {
    const std::string name = chosen.filename().native();
    // Only the part after the last dot is replaced here, so a name with two ".wav" endings keeps
    // the first.
    if (!base::is_valid_utf8(name)) {
        fs::path target = chosen;
        target.replace_extension("wav");
        return target;
    }
    std::string_view stem = name;
    // The size test must come first: on a shorter name the unsigned size() - 4 would wrap and
    // substr would throw. "a.wav.WAV" shrinks to "a.wav", then to "a".
    while (stem.size() >= 4 && base::ascii_iequals(stem.substr(stem.size() - 4), ".wav")) {
        stem.remove_suffix(4);
    }
    return chosen.parent_path() / (std::string(stem) + ".wav");
}

std::expected<std::vector<StemExportTarget>, std::string>
plan_stem_targets(std::span<const std::string> track_ids,
                  std::span<const std::pair<std::string, std::string>> names, const fs::path& output_dir,
                  const fs::path* single_target) {
    // Keys and values are views into `names`, so the map is valid only while the caller's strings
    // live.
    std::map<std::string_view, std::string_view> name_of;
    for (const auto& [track_id, file_name] : names) {
        name_of.insert_or_assign(track_id, file_name);
    }
    std::vector<StemExportTarget> targets;
    for (const std::string& track_id : track_ids) {
        const auto name = name_of.find(track_id);
        if (name == name_of.end()) {
            continue;
        }
        targets.push_back({track_id, single_target ? *single_target : output_dir / name->second});
    }
    // Ids without a name were skipped above, so a shortfall shows here: three ids with two names
    // give two targets.
    if (targets.size() < track_ids.size()) {
        return std::unexpected("Stem export target names are incomplete");
    }
    return targets;
}

namespace {

// Whether the metadata of what is at `path` reads, links followed.
bool output_exists(const fs::path& path) {
    // With an error_code, exists reports trouble instead of throwing, and an error counts as
    // false.
    std::error_code error;
    return fs::exists(path, error) && !error;
}

} // namespace

IoResult prepare_voice_stem_export(job::PrepareVoiceStemExport job, const JobContext& context) {
    fs::path output_dir;
    std::optional<fs::path> single_target;
    std::vector<fs::path> existing;
    if (job.single_file) {
        if (job.names.empty()) {
            return result::Failed{"No active stem name"};
        }
        const DialogAnswer chosen = WorkerHost::save_file(
            DialogPick::static_filters({{"Wave audio", {"wav"}}}), job.names.front().second);
        // The stop has to be handled before **chosen, which needs both layers of the answer to
        // hold a value.
        if (auto stop = dialog_stop(chosen)) {
            return std::move(*stop);
        }
        single_target = single_stem_target(**chosen);
        output_dir = single_target->parent_path();
        // The dialog asked about the chosen file only.
        if (*single_target != **chosen && output_exists(*single_target)) {
            existing.push_back(*single_target);
        }
    } else {
        const DialogAnswer chosen = WorkerHost::pick_folder();
        if (auto stop = dialog_stop(chosen)) {
            return std::move(*stop);
        }
        output_dir = **chosen;
        for (const auto& [track_id, file_name] : job.names) {
            if (output_exists(output_dir / file_name)) {
                existing.push_back(output_dir / file_name);
            }
        }
    }
    // A cancel may arrive while the dialog is open; checking here spares the user a second
    // question.
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    if (!existing.empty()) {
        // An error from the question fails the job, while a plain "no" cancels it.
        const auto replace = WorkerHost::confirm_replace_stems(existing);
        if (!replace) {
            return result::Failed{replace.error().message};
        }
        if (!*replace) {
            return result::Cancelled{};
        }
        if (cancel_requested(context)) {
            return result::Cancelled{};
        }
    }

    // Planning reads job.track_ids and job.names, so it must come before the moves in the return
    // below.
    auto targets =
        plan_stem_targets(job.track_ids, job.names, output_dir, single_target ? &*single_target : nullptr);
    if (!targets) {
        return result::Failed{std::move(targets.error())};
    }
    return result::PrepareVoiceStemExport{
        StemExportPlan{std::move(job.workspace_path), std::move(job.document), std::move(job.settings),
                       std::move(job.track_ids), std::move(*targets), std::move(output_dir),
                       std::move(job.runtime_library)}};
}

IoResult render_voice_stems(job::RenderVoiceStems job, const JobContext& context) {
    StemExportPlan& plan = job.plan;
    // The plan's fields are passed without std::move because the whole plan moves into the result
    // after the bake. With no track ids, "voice-1" takes the place of front(), which is undefined
    // on an empty vector.
    const job::BakeStems bake{plan.workspace_path,
                              plan.track_ids,
                              plan.track_ids.empty() ? std::string("voice-1") : plan.track_ids.front(),
                              plan.settings,
                              plan.runtime_library,
                              plan.document};
    IoResult baked = stage_and_render_stems(bake, false, context);
    // Any other alternative is returned unchanged. The pointer refers into `baked`, which must
    // therefore stay alive until the moves below are done.
    auto* stems = std::get_if<result::BakeStems>(&baked);
    if (!stems) {
        return baked;
    }
    return result::RenderVoiceStems{RenderedStemExport{std::move(plan), std::move(stems->stems),
                                                       std::move(stems->mixes), std::move(stems->f0_track),
                                                       std::move(stems->f0)}};
}

} // namespace editor::workers
