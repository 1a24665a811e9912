// A voice-stem export as planned, and as rendered: what its planning job
// hands to its render job, and its render job to its commit job, all under
// one task.
#pragma once

#include "editor/playback/track_mix.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/render_data/rendered_f0.h"
#include "editor/workers/jobs/stem_entry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor::score {
struct ScoreDocument;
}

namespace editor::workers {

struct StemExportTarget {
    std::string track_id;
    std::filesystem::path path;
};

struct StemExportPlan {
    std::filesystem::path workspace_path;                 // the autosave workspace the engine renders from
    std::shared_ptr<const score::ScoreDocument> document; // the score when the export was asked for
    project::VocalRenderSettings settings;
    std::vector<std::string> track_ids;    // "voice-N", in render order
    std::vector<StemExportTarget> targets; // one per track id, in track_ids order
    std::filesystem::path output_dir;      // the chosen folder, or the chosen file's parent (maybe empty)
    std::optional<std::filesystem::path> runtime_library;
};

// The render's outcome, carried unchanged into the commit.
struct RenderedStemExport {
    StemExportPlan plan;
    std::vector<result::StemEntry> stems;  // one per rendered track, in track_ids order
    std::vector<playback::TrackMix> mixes; // empty: an export renders no reference audio
    std::optional<std::string> f0_track;   // the target track, when `f0` is present
    std::optional<render_data::RenderedF0> f0;
};

} // namespace editor::workers
