// Keeping an autosave workspace in step with a project file: the document
// saved into it, and the reference audio copied between the two.
#pragma once

#include "editor/project/vocal_render_settings.h"
#include "editor/score/score_document.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::workers {

// Saves the document into the workspace (creating it when missing), then
// sync_references from `source` to the workspace. Errors: "stage current
// score: {}" and those of sync_references.
std::expected<void, std::string> sync_workspace(const std::filesystem::path& workspace,
                                                const std::filesystem::path& source,
                                                const score::ScoreDocument& document,
                                                const project::VocalRenderSettings& settings,
                                                const std::vector<std::string>& reference_track_ids);

// Makes the destination's reference audio the source's newest reference row
// of each track: "voice-" rows only when listed (in text order of their
// ids), every other row always (in the order read). Clearing the
// destination's rows and copying the new ones is one transaction, so a
// failed copy leaves the destination's earlier rows as they were. Errors:
// "open source project: {}", "read source references: {}", "open reference
// destination: {}", "clear destination references: {}", "copy reference
// `{}`: {}", "checkpoint reference destination: {}".
std::expected<void, std::string> sync_references(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination,
                                                 const std::vector<std::string>& reference_track_ids);

} // namespace editor::workers
