/*
 * Maps each job to its scheduling entry: title, lane, kind, cancellation and coalescing data. A
 * constant table indexed by the variant's number supplies the base entry, and the two preview jobs
 * then adjust their copy from their own fields. The table therefore has to follow the order of
 * IoJob's alternatives exactly.
 */
#include "editor/workers/jobs/job_catalogue.h"

#include "base/overloaded.h"

#include <array>

namespace editor::workers {

namespace {

// The entry stores the class as a plain byte, so that kNone can stand beside the real classes.
constexpr std::uint8_t class_byte(JobClass c) {
    return static_cast<std::uint8_t>(c);
}

// The one-letter constants keep each table row on a single line.
constexpr TaskLane F = TaskLane::Filesystem;
constexpr TaskLane E = TaskLane::Engine;
constexpr TaskLane I = TaskLane::Install;
constexpr TaskKind N = TaskKind::Normal;
constexpr TaskKind P = TaskKind::Preview;
constexpr TaskKind B = TaskKind::Background;
constexpr std::uint8_t kNone = kNoJobClass;

// Indexed by the job's number; the titles of the two previews are chosen by
// their pitch flag below.
constexpr std::array<CatalogueEntry, std::variant_size_v<IoJob>> kCatalogue{{
    {"task-install-model", I, N, true, kNone},
    {"task-install-runtime", I, N, true, kNone},
    {"task-first-run-inference", E, N, true, kNone},
    {"task-restart-engine", E, B, false, class_byte(JobClass::EngineRestart)},
    {"task-model-keepalive", E, B, true, kNone},
    {"task-save-settings", F, B, false, class_byte(JobClass::SettingsSave)},
    {"task-rescan-plugins", F, N, true, kNone},
    {"task-load-f0fx-preset", F, N, true, kNone},
    {"task-save-f0fx-preset", F, N, true, kNone},
    {"task-set-default-f0fx-preset", F, N, true, kNone},
    {"task-open-project", F, N, true, kNone},
    {"task-open-project-workspace", F, N, true, kNone},
    {"task-load-sound-cache", F, N, false, kNone},
    {"task-choose-score", F, N, true, kNone},
    {"task-import-plugin-format", F, N, true, kNone},
    {"task-import-score", F, N, true, kNone},
    {"task-import-reference", F, N, true, kNone},
    {"task-delete-reference-voice", F, N, true, kNone},
    {"task-compact-project", F, N, true, kNone},
    {"task-save-project", F, N, true, kNone},
    {"task-export-labels", F, N, true, kNone},
    {"task-export-plugin-format", F, N, true, kNone},
    {"task-preview-timing", E, P, true, class_byte(JobClass::Preview), 0, true},
    {"task-preview-timing", E, P, true, class_byte(JobClass::Preview), 0, true},
    {"task-bake-stems", E, N, true, class_byte(JobClass::Bake), 0, true},
    {"task-export-voice-stems", F, N, true, kNone},
    {"task-export-voice-stems", E, N, true, kNone},
    {"task-export-voice-stems", F, N, true, kNone},
}};

// Works on a copy of the row, so the shared table stays unchanged. A pitch preview of channel 2
// gets the title "task-preview-pitch" and key 2; a timing preview of that channel keeps the
// table's title, also with key 2.
template <class Preview> CatalogueEntry preview_entry(CatalogueEntry entry, const Preview& preview) {
    if (preview.pitch) {
        entry.title = "task-preview-pitch";
    }
    entry.key = preview.channel;
    return entry;
}

} // namespace

CatalogueEntry catalogue_entry(const IoJob& job) {
    // The index is the job's position in IoJob: EnginePreview is 22 and reads the first
    // "task-preview-timing" row. A job inserted into the variant without its row at the same
    // position shifts every later lookup, and a row left out at the end compiles as an empty
    // entry.
    const CatalogueEntry entry = kCatalogue[job.index()];
    // Overload resolution prefers the two exact preview handlers to the generic one, which returns
    // the row as it stands.
    return std::visit(base::Overloaded{
                          [&](const job::EnginePreview& preview) { return preview_entry(entry, preview); },
                          [&](const job::InMemoryPreview& preview) { return preview_entry(entry, preview); },
                          [&](const auto&) { return entry; },
                      },
                      job);
}

// Looks at the job's type alone, so timing and pitch previews both count.
bool is_preview_job(const IoJob& job) {
    return std::holds_alternative<job::EnginePreview>(job) ||
           std::holds_alternative<job::InMemoryPreview>(job);
}

} // namespace editor::workers
