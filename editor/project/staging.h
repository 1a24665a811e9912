// Staging a score document into a project: one track definition per voice
// that has notes, with its phone-plan and engine-score stage-cache entries,
// and the score row "__score__", as one "manual" snapshot (not committed).
//
// A voice row keeps its stored revision while its render inputs stay equal
// (same_render_inputs); its text and hash are always rewritten. A voice
// whose language package fails is left out with a warning (target
// "velmora::project"); staging goes on without it.
#pragma once

#include "editor/project/project_error.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/score/score_document.h"

#include "project_store/project_store.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace editor::project {

inline constexpr std::string_view kScoreTrackId = "__score__";
inline constexpr std::string_view kScoreNameKey = "score_name";

// The staged snapshot. The caller's document is not changed; cache entries
// written before a failure stay.
std::expected<project_store::ProjectSnapshot, ProjectError>
stage_with_store(project_store::ProjectStore& store, const score::ScoreDocument& score,
                 const VocalRenderSettings& settings);

// max(project revision, autosave snapshot's edit revision) + 1, saturating.
std::uint64_t next_edit_revision(std::uint64_t project_revision, std::uint64_t autosave_revision);

} // namespace editor::project
