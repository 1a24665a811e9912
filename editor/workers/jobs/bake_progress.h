// Turns the engine events of a render into the task's progress: a fraction
// that never goes back and stays below 1, a status message ("bake-..." ids
// with named arguments), and the stage-cache results and F0 progress of the
// target voice that the application uses directly. One object follows one
// sequence of requests (the bake's keep-alive, or all of its stem requests).
#pragma once

#include "editor/workers/jobs/io_progress.h"
#include "studio_protocol/records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace editor::score {
struct ScoreDocument;
}

namespace editor::workers {

// Share of each stage in one track's work, indexed by studio_protocol::Stage;
// the shares add up to 1.
inline constexpr float kStageWeights[] = {0.02f, 0.03f, 0.10f, 0.15f, 0.05f, 0.30f, 0.35f, 0.0f};

// The word shown for a stage in progress messages ("predicted pitch", ...).
std::string_view stage_label(studio_protocol::Stage stage);

struct BakeProgress {
    std::string target; // track id of the active voice, empty for none
    std::uint64_t completed_tracks = 0;
    std::uint64_t total_tracks = 1;
    std::uint64_t f0_total_frames = 0; // of the target's predicted-F0 pass, 0 until known
    std::map<std::string, std::string> display_names;
    std::map<std::pair<std::string, studio_protocol::Stage>, float> stage_fractions;
    float fraction = 0.0f; // the fraction last sent

    // Display names of "voice-1" .. "voice-16" from `document` (when given);
    // a track count of 0 counts as 1.
    static BakeProgress with_document(std::string target, std::uint64_t tracks,
                                      const score::ScoreDocument* document);

    // Takes in one event; the message to send for it (task id left 0), or
    // nothing for events that say nothing about progress.
    std::optional<IoProgress> observe(const studio_protocol::Event& event);

    // The stage fractions weighted by stage and divided by the track count,
    // within 0 .. 0.99.
    float aggregate_fraction() const;

    static std::string track_display_name(const std::map<std::string, std::string>& names,
                                          const std::string& track_id);
};

} // namespace editor::workers
