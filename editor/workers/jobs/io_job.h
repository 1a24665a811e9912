// Every background job of the editor, one variant per kind, in catalogue
// order (the variant index is the job's number). Each job carries copies or
// shared handles of its inputs, never references into the application.
//
// A payload without fields belongs to a job whose work is not built yet; it
// gains its inputs together with its work.
#pragma once

#include "editor/project/vocal_render_settings.h"
#include "editor/ui/shell/settings/app_settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace editor::score {
struct ScoreDocument;
}
namespace editor::project {
struct VocalRenderSource;
}

namespace editor::workers {

namespace job {

struct InstallModel {};
struct InstallRuntime {};
// Proves in the editor's process that the runtime and a voice model render.
struct FirstRunInference {
    std::filesystem::path model_dir{};
    std::filesystem::path runtime_library{};
};
// Releases the Engine lane's child.
struct RestartEngine {};
// Tells the engine child that no model section needs to stay resident.
struct KeepAliveModels {
    // The project to read the revision from: the autosave workspace.
    std::filesystem::path project;
};
// The settings to write; coalesces with a pending settings save.
struct SaveSettings {
    settings::AppSettings settings;
};
struct RescanPlugins {};
struct LoadF0FxPreset {};
struct SaveF0FxPreset {};
struct SetDefaultF0FxPreset {};
struct OpenProject {};
struct OpenProjectWorkspace {};
struct LoadSoundCache {};
struct ChooseScore {};
struct ImportPluginFormat {};
struct ImportScore {};
struct ImportReference {};
struct DeleteReferenceVoice {};
struct CompactProject {};
struct SaveProject {};
struct ExportLabels {};
struct ExportPluginFormat {};
// A timing preview, or a pitch preview when `pitch` is set, rendered by the
// engine child.
struct EnginePreview {
    std::uint8_t channel = 0; // voice channel, 0-based
    bool pitch = false;
    std::filesystem::path workspace_path{}; // the autosave workspace project
    project::VocalRenderSettings settings{};
    std::optional<std::filesystem::path> runtime_library{};
    std::shared_ptr<const score::ScoreDocument> document{};
    std::uint64_t editor_generation = 0;
    // A render source already built for the voice, used as it is.
    std::shared_ptr<const project::VocalRenderSource> source{};
};
// The same preview computed in the editor's own process.
struct InMemoryPreview {
    std::uint8_t channel = 0;
    bool pitch = false;
    project::VocalRenderSettings settings{};
    std::optional<std::filesystem::path> runtime_library{};
    std::shared_ptr<const score::ScoreDocument> document{};
    std::uint64_t editor_generation = 0;
    // The raw predicted F0 of an earlier in-process pitch preview; when
    // present the pitch model is not run.
    std::shared_ptr<const std::vector<float>> handle{};
};
// Renders one stem per voice on the autosave workspace for audition.
struct BakeStems {
    std::filesystem::path workspace_path;
    std::vector<std::string> track_ids; // "voice-N", in channel order
    std::string target_track_id;        // the active voice: progress target and returned F0
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> runtime_library;
    std::shared_ptr<const score::ScoreDocument> document; // shared read-only with the GUI
};
// The three phases of one voice-stem export task.
struct PrepareVoiceStemExport {};
struct RenderVoiceStems {};
struct CommitVoiceStemExport {};

} // namespace job

using IoJob =
    std::variant<job::InstallModel, job::InstallRuntime, job::FirstRunInference, job::RestartEngine,
                 job::KeepAliveModels, job::SaveSettings, job::RescanPlugins, job::LoadF0FxPreset,
                 job::SaveF0FxPreset, job::SetDefaultF0FxPreset, job::OpenProject, job::OpenProjectWorkspace,
                 job::LoadSoundCache, job::ChooseScore, job::ImportPluginFormat, job::ImportScore,
                 job::ImportReference, job::DeleteReferenceVoice, job::CompactProject, job::SaveProject,
                 job::ExportLabels, job::ExportPluginFormat, job::EnginePreview, job::InMemoryPreview,
                 job::BakeStems, job::PrepareVoiceStemExport, job::RenderVoiceStems,
                 job::CommitVoiceStemExport>;

static_assert(std::variant_size_v<IoJob> == 28);

} // namespace editor::workers
