// The stem keys the studio server would store each voice's stem under now,
// computed in the editor's process without starting the server: a stored
// stem is current exactly when its metadata equals its track's key here.
//
//   auto keys = current_stem_cache_keys(workspace, {"voice-1", "voice-2"});
//   if (keys && keys->contains("voice-1")) { ... find_audio(..., keys->at("voice-1")) ... }
#pragma once

#include "engine/studio/studio_failure.h"

#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace engine::studio {

struct HeldTracks;

// Opens the project on a connection of its own and derives each requested
// track's stem key with the server's own definition reader and key chain.
// A track without a timing artifact under its current timing key gets no
// entry; any other failure fails the whole call with the server's message.
// Nothing is written beyond what opening the project and fingerprinting a
// voice-model bundle (its remembered file digests) do.
std::expected<std::map<std::string, std::string>, StudioFailure>
current_stem_cache_keys(const std::filesystem::path& project, std::span<const std::string> track_ids);

// The same, starting from what an earlier call left in `held` and leaving
// there what this one learned: a track whose stored row and timing artifact
// are those of the held entries takes its definition, base and timed score
// from them instead of reading and building them again. The keys are those
// of the call above.
std::expected<std::map<std::string, std::string>, StudioFailure>
current_stem_cache_keys(const std::filesystem::path& project, std::span<const std::string> track_ids,
                        HeldTracks& held);

} // namespace engine::studio
