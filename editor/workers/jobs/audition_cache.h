// The audition-cache load: the voice stems and reference audio already stored
// in a project file, ready for the audition player, without the engine.
#pragma once

#include "editor/workers/jobs/io_result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace editor::workers {

// For each requested voice that is not a reference voice, the stem stored
// under its current stem cache key, else its newest stem; then the reference
// rows: "voice-" rows only when requested, others as "reference-0", ... with
// a pan-law mix entry. `stems_current` is true when every such voice got the
// stem of its current key (and when there are none). Reads only.
//
// Failures: "Open sound cache: {}", "Read reference sound cache: {}", "Read
// sound cache `{}`: {}". Keys that cannot be computed and keyed lookups that
// fail fall back to the newest stems.
IoResult load_audition_cache(const std::filesystem::path& project, const std::vector<std::string>& track_ids);

} // namespace editor::workers
