// Every background job of the editor, one variant per kind, in catalogue
// order (the variant index is the job's number). Each job carries copies or
// shared handles of its inputs, never references into the application.
//
// A payload without fields belongs to a job whose work is not built yet; it
// gains its inputs together with its work.
#pragma once

#include "editor/f0fxp/f0fx_preset.h"
#include "editor/im_export/io_adapter.h"
#include "editor/im_export/plugin_io_format.h"
#include "editor/models/model_install.h"
#include "editor/paths.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/runtime/runtime_install.h"
#include "editor/settings/app_settings.h"
#include "editor/workers/jobs/stem_entry.h"
#include "editor/workers/jobs/stem_export_plan.h"
#include "project_store/snapshot.h"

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

struct InstallModel {
    models::ModelInstallRequest request;
};
struct InstallRuntime {
    runtime::RuntimeInstallRequest request;
};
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
// Saves the opened document into its autosave workspace, copies the opened
// file's reference audio there, then loads the audition cache from it.
struct OpenProjectWorkspace {
    std::filesystem::path workspace;
    std::filesystem::path source; // the opened project file
    project::VocalRenderSettings settings;
    std::vector<std::string> audition_track_ids;
    std::vector<std::string> reference_track_ids; // the document's reference-audio voices
    std::shared_ptr<const score::ScoreDocument> document;
};
struct LoadSoundCache {
    std::filesystem::path project;
    std::vector<std::string> track_ids; // "voice-N", reference-audio voices included
};
struct ChooseScore {};
// Asks for a file of one plug-in format and imports it with that format.
struct ImportPluginFormat {
    std::string format_id;
    std::string label;
    std::vector<std::string> extensions; // without dots
    std::vector<im_export::PluginIoFormat> plugin_formats;
};
// Imports the bytes ChooseScore read, with the options chosen since.
struct ImportScore {
    std::filesystem::path path;
    std::vector<im_export::PluginIoFormat> plugin_formats; // empty: the built-in formats alone
    im_export::ImportOptions options;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};
// Imports a recording as the reference audio of `channel` (0-based).
struct ImportReference {
    std::filesystem::path project_path;
    std::filesystem::path workspace_path;
    std::shared_ptr<const score::ScoreDocument> document;
    project::VocalRenderSettings settings;
    std::uint8_t channel = 0;
    // The state of `project_path` the document was opened or last saved at:
    // the save into it replaces only that state. None: whatever it holds.
    std::optional<project_store::ExpectedHead> project_head{};
};
// Saves `document` (the voice already deleted) and removes the channel's
// reference audio, from the project file and then its workspace.
struct DeleteReferenceVoice {
    std::filesystem::path project_path;
    std::filesystem::path workspace_path;
    std::shared_ptr<const score::ScoreDocument> document;
    project::VocalRenderSettings settings;
    std::uint8_t channel = 0;
    std::optional<project_store::ExpectedHead> project_head{}; // as for ImportReference
};
struct CompactProject {
    std::filesystem::path path;
    std::uint64_t max_cache_entries = 256;
};
struct SaveProject {
    std::filesystem::path workspace; // the document's current autosave workspace
    std::string suggested_name;      // offered by the save dialog
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> project_path;
    std::shared_ptr<const score::ScoreDocument> document;
    bool save_as = false; // always ask for a path
    // The state of `project_path` the document was opened or last saved at:
    // a save to that file replaces only this state. None: whatever it holds.
    std::optional<project_store::ExpectedHead> project_head{};
};
// Writes the full-context labels of the document's active voice.
struct ExportLabels {
    std::string document_name;
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint8_t voice_number = 1; // the active channel + 1
};
// Asks where to write the document and writes it in a plug-in format.
struct ExportPluginFormat {
    im_export::FormatHint hint;
    std::string label;
    std::vector<std::string> extensions; // without dots
    std::string suggested_name;
    std::vector<im_export::PluginIoFormat> plugin_formats;
    std::shared_ptr<const score::ScoreDocument> document;
};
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
    // The voice stems playback already holds: a voice whose rendered row is
    // the one held is handed back with the held samples, not read again.
    std::vector<result::StemEntry> held{};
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
