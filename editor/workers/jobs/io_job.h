// Every background job of the editor, one variant per kind, in catalogue
// order (the variant index is the job's number). Each job carries copies or
// shared handles of its inputs, never references into the application.
//
// A payload without fields belongs to a job whose work is not built yet; it
// gains its inputs together with its work.
#pragma once

#include "editor/f0fxp/f0fx_preset.h"
#include "editor/paths.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/ui/shell/settings/app_settings.h"
#include "editor/workers/jobs/stem_export_plan.h"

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

namespace editor::workers {

namespace job {

struct InstallModel {};
struct InstallRuntime {};
struct FirstRunInference {};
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
// Drops the cached plug-in registry of `paths` and loads it again.
struct RescanPlugins {
    AppPaths paths;
};
// Asks for a preset file and reads it, validated against `catalog`.
struct LoadF0FxPreset {
    f0fxp::F0FxCatalog catalog;
};
// Asks where to save the preset, proposing `suggested_name`.
struct SaveF0FxPreset {
    f0fxp::F0FxPreset preset;
    std::string suggested_name;
};
// Writes the preset to the default preset file `path`, without a dialog.
struct SetDefaultF0FxPreset {
    f0fxp::F0FxPreset preset;
    std::filesystem::path path;
};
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
// Writes the full-context labels of the document's active voice.
struct ExportLabels {
    std::string document_name;
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint8_t voice_number = 1; // the active channel + 1
};
struct ExportPluginFormat {};
// A timing preview, or a pitch preview when `pitch` is set, rendered by the
// engine child.
struct EnginePreview {
    std::uint8_t channel = 0; // voice channel, 0-based
    bool pitch = false;
};
// The same preview computed in the editor's own process.
struct InMemoryPreview {
    std::uint8_t channel = 0;
    bool pitch = false;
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
// The three phases of one voice-stem export task. The first asks where the
// stems go and plans one target per track id.
struct PrepareVoiceStemExport {
    std::filesystem::path workspace_path;
    std::shared_ptr<const score::ScoreDocument> document;
    project::VocalRenderSettings settings;
    std::vector<std::string> track_ids;
    // (track id, bare file name ending in ".wav"); a later entry for a track
    // id replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> names;
    std::optional<std::filesystem::path> runtime_library;
    bool single_file = false; // the active voice alone, to one chosen file
};
struct RenderVoiceStems {
    StemExportPlan plan;
};
struct CommitVoiceStemExport {
    RenderedStemExport render;
};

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
