// For every job kind: its task title, lane, status weight, whether a running
// job of the kind may be cancelled, and how it coalesces with pending jobs.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/task_record.h"

#include <cstdint>
#include <string_view>

namespace editor::workers {

// Pending jobs of one class replace each other (previews only per voice
// channel, the class's key).
enum class JobClass : std::uint8_t { Preview = 0, Bake = 1, EngineRestart = 2, SettingsSave = 3 };
// The class byte of a job that coalesces with nothing.
inline constexpr std::uint8_t kNoJobClass = 255;

struct CatalogueEntry {
    std::string_view title; // message id of the task title
    TaskLane lane = TaskLane::Filesystem;
    TaskKind kind = TaskKind::Normal;
    bool cancellable = true;
    std::uint8_t job_class = kNoJobClass; // a JobClass, or kNoJobClass
    std::uint8_t key = 0;                 // the voice channel of a preview, else 0
    bool renders = false;                 // renders what the preview target shows (previews, bakes)
};

CatalogueEntry catalogue_entry(const IoJob& job);

// Whether `job` is a timing or pitch preview (engine or in-process).
bool is_preview_job(const IoJob& job);

} // namespace editor::workers
