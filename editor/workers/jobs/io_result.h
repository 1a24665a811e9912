// The outcome of one job, one variant per kind, in their own order (the
// variant index is the result's number). Several jobs share a result kind;
// every job may also end Cancelled or Failed, and a job that talks to the
// engine child EngineFailed.
//
// A payload without fields belongs to a job whose work is not built yet.
#pragma once

#include "editor/diagnostics/log_line.h"
#include "editor/engine_client/engine_child.h"
#include "editor/i18n/ui_message.h"
#include "editor/im_export/io_adapter.h"
#include "editor/playback/track_buffer.h"
#include "editor/playback/track_mix.h"
#include "editor/render_data/engine_timing_track.h"
#include "editor/render_data/rendered_f0.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/stem_entry.h"
#include "editor/workers/task_record.h"
#include "editor/workspace_lock.h"
#include "project_store/snapshot.h"
#include "studio_protocol/records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace editor::plugins {
struct PluginRegistry;
}

namespace editor::workers {

namespace result {

// The cancel level was raised when the job looked, a dialog was dismissed,
// or an engine request ended cancelled.
struct Cancelled {};
struct InstallModel {
    models::ModelInstallOutcome outcome;
};
struct InstallRuntime {
    runtime::RuntimeInstallOutcome outcome;
};
struct RestartEngine {};
// What the first-run check rendered.
struct FirstRunInference {
    std::size_t frames = 0;
    std::size_t samples = 0;
};
struct KeepAliveModels {};
// The settings as written.
struct SaveSettings {
    settings::AppSettings settings;
};
struct RescanPlugins {
    std::shared_ptr<const plugins::PluginRegistry> registry;
};
struct LoadF0FxPreset {
    std::filesystem::path path;
    f0fxp::F0FxPreset preset;
    std::size_t numbers_held = 0; // values that were floats and not finite, made null
};
// Made by SaveF0FxPreset and SetDefaultF0FxPreset; `is_default` tells which.
struct SaveF0FxPreset {
    std::filesystem::path path; // as written, with the preset ending
    f0fxp::F0FxPreset preset;
    bool is_default = false;
};
// A failure the window keeps shown until the user closes it, for those that
// a line in the status strip would let pass unseen: a project that did not
// open, a save refused because another editor saved the file first, lyrics
// cut as a project opened.
// The title and advice are translated when drawn; the detail (the file and
// the error) is shown as it is.
struct FailureNotice {
    i18n::UiMessage title;
    std::string detail;
    i18n::UiMessage advice;
    bool offer_save_as = false; // the notice carries a Save As button

    friend bool operator==(const FailureNotice&, const FailureNotice&) = default;
};
struct OpenProject {
    std::filesystem::path path; // the project opened, or the container of a legacy file
    std::shared_ptr<const score::ScoreDocument> document;
    project_store::ExpectedHead head{};    // the committed state the document was read at
    std::optional<FailureNotice> notice{}; // what the open cut, to be told
    std::vector<std::string> warnings{};   // what the window tells of the opening: names cut
};
// Made by OpenProjectWorkspace and LoadSoundCache.
struct LoadSoundCache {
    std::vector<playback::TrackBuffer> tracks; // voice stems by track id, then references in row order
    std::vector<playback::TrackMix> mixes;     // one per free reference track
    bool stems_current = false;
};
// Made by ImportPluginFormat and ImportScore.
struct ImportScore {
    std::filesystem::path path;
    std::vector<std::string> warnings; // the import's warning messages, in order
    std::optional<std::string> lyrics; // the sung lyrics as one line; none without any
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint64_t note_count = 0;
    std::uint64_t vocal_note_count = 0;
    std::optional<score::MidiChannel> target_channel; // ImportScore: the options' destination channel
};
// The chosen score file and what its inspection found; its bytes go to the
// import that follows, the inspected score is not kept.
struct ChooseScore {
    std::filesystem::path path;
    std::vector<score::MidiChannel> channels; // the notes' distinct channels, ascending
    im_export::FormatHint hint;               // what the file name suggests
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};
struct ImportReference {
    std::filesystem::path source_path; // the chosen recording
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint8_t channel = 0;
    std::int64_t head = 0; // the snapshot the project file now has committed
};
struct DeleteReferenceVoice {
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint8_t channel = 0;
    std::int64_t head = 0; // as for ImportReference
};
struct CompactProject {
    std::uint64_t removed = 0; // stage-cache entries
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
};
struct SaveProject {
    std::filesystem::path path;
    std::filesystem::path workspace; // the workspace the document now has
    std::optional<std::string> warning;
    std::shared_ptr<const score::ScoreDocument> document;
    std::int64_t head = 0; // the snapshot the save committed
    // The lock of `workspace` when the save moved the document to a saved
    // project's workspace; none when the workspace stayed or is unsaved-style.
    std::shared_ptr<const WorkspaceLock> workspace_lock{};
};
struct ExportLabels {
    std::filesystem::path path;
    std::string source;                // "language plugin"
    std::vector<std::string> messages; // the engine score's diagnostics
    std::uint64_t row_count = 0;
    std::uint8_t voice_number = 1;
};
struct ExportPluginFormat {
    std::filesystem::path path; // as written
    std::string label;
};
// Made by EnginePreview and InMemoryPreview.
struct Preview {
    std::string track_id;
    render_data::EngineTimingTrack timing;
    std::vector<diagnostics::ParsedLogLine> log; // the child's log lines waiting at the end
    std::optional<render_data::RenderedF0> f0;   // pitch previews only
    std::optional<engine_client::EngineInfo> engine;
    std::uint64_t editor_generation = 0;
    // The raw predicted F0 of an in-process pitch preview, for the next one.
    std::shared_ptr<const std::vector<float>> handle;
    bool pitch = false;
};
struct BakeStems {
    std::vector<StemEntry> stems;                       // the voices in request order, then the references
    std::vector<playback::TrackMix> mixes;              // free reference tracks, in row order
    std::vector<diagnostics::ParsedLogLine> engine_log; // the child's waiting log lines at the end
    std::optional<std::string> f0_track;                // the target, when `f0` is present
    std::optional<render_data::RenderedF0> f0;          // the target voice's selected F0
    std::optional<engine_client::EngineInfo> engine_info;
    std::shared_ptr<const score::ScoreDocument> document;
};
struct CommitVoiceStemExport {
    std::shared_ptr<const score::ScoreDocument> document;
    std::filesystem::path output_dir;
    std::vector<std::filesystem::path> written; // in commit order
    std::vector<StemEntry> stems;
    std::vector<playback::TrackMix> mixes;
    std::optional<std::string> f0_track;
    std::optional<render_data::RenderedF0> f0;
};
// Next-phase results: each becomes the task's follow-up job.
struct PrepareVoiceStemExport {
    StemExportPlan plan;
};
struct RenderVoiceStems {
    RenderedStemExport render;
};
// "{context}: {error}". Where `shown` is set, the status line shows it,
// translated, in place of the message, which the logs keep.
struct Failed {
    std::string message;
    std::optional<i18n::UiMessage> shown{};
    std::optional<FailureNotice> notice{};
};
// The engine answered a request with Failed: "{context}: {engine's message}"
// and the engine's failure code.
struct EngineFailed {
    std::string message;
    studio_protocol::FailureCode code{};
};

} // namespace result

using IoResult =
    std::variant<result::Cancelled, result::InstallModel, result::InstallRuntime, result::RestartEngine,
                 result::FirstRunInference, result::KeepAliveModels, result::SaveSettings,
                 result::RescanPlugins, result::LoadF0FxPreset, result::SaveF0FxPreset, result::OpenProject,
                 result::LoadSoundCache, result::ImportScore, result::ChooseScore, result::ImportReference,
                 result::DeleteReferenceVoice, result::CompactProject, result::SaveProject,
                 result::ExportLabels, result::ExportPluginFormat, result::Preview, result::BakeStems,
                 result::CommitVoiceStemExport, result::PrepareVoiceStemExport, result::RenderVoiceStems,
                 result::Failed, result::EngineFailed>;

static_assert(std::variant_size_v<IoResult> == 27);

// What a result makes of its task: Failed for Failed and EngineFailed,
// Cancelled for Cancelled, Completed for every other.
TaskState finished_state(const IoResult& result);

// Whether the result asks for a follow-up job under the same task.
bool is_next_phase(const IoResult& result);

// The follow-up job of a next-phase result: RenderVoiceStems after
// PrepareVoiceStemExport, CommitVoiceStemExport after RenderVoiceStems. The
// result must be a next-phase result.
IoJob follow_up_job(IoResult&& result);

// The message of a Failed or EngineFailed result, else nullptr.
const std::string* failure_message(const IoResult& result);

// A job's end with a message.
inline IoResult failed(std::string message) {
    return result::Failed{std::move(message)};
}

} // namespace editor::workers
