#include "editor/workers/jobs/voice_stem_export.h"

#include "base/unicode.h"
#include "editor/workers/jobs/stem_bake.h"

#include <fmt/format.h>

#include <map>

namespace editor::workers {

namespace fs = std::filesystem;

fs::path single_stem_target(const fs::path& chosen) {
    const std::string name = chosen.filename().native();
    if (!base::is_valid_utf8(name)) {
        fs::path target = chosen;
        target.replace_extension("wav");
        return target;
    }
    std::string_view stem = name;
    while (stem.size() >= 4 && base::ascii_iequals(stem.substr(stem.size() - 4), ".wav")) {
        stem.remove_suffix(4);
    }
    return chosen.parent_path() / (std::string(stem) + ".wav");
}

std::expected<std::vector<StemExportTarget>, std::string>
plan_stem_targets(std::span<const std::string> track_ids,
                  std::span<const std::pair<std::string, std::string>> names, const fs::path& output_dir,
                  const fs::path* single_target) {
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
    if (targets.size() < track_ids.size()) {
        return std::unexpected("Stem export target names are incomplete");
    }
    return targets;
}

std::string replace_stems_text(std::span<const fs::path> paths) {
    std::string text = "The following files already exist and will be replaced:\n\n";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += fmt::format("- {}", paths[i].string());
    }
    return text;
}

IoResult render_voice_stems(job::RenderVoiceStems job, const JobContext& context) {
    StemExportPlan& plan = job.plan;
    const job::BakeStems bake{plan.workspace_path,
                              plan.track_ids,
                              plan.track_ids.empty() ? std::string("voice-1") : plan.track_ids.front(),
                              plan.settings,
                              plan.runtime_library,
                              plan.document};
    IoResult baked = stage_and_render_stems(bake, false, context);
    auto* stems = std::get_if<result::BakeStems>(&baked);
    if (!stems) {
        return baked;
    }
    return result::RenderVoiceStems{RenderedStemExport{std::move(plan), std::move(stems->stems),
                                                       std::move(stems->mixes), std::move(stems->f0_track),
                                                       std::move(stems->f0)}};
}

} // namespace editor::workers
