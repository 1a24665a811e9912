// Cache keys of the studio server's render stages.
//
// A key is the lower-case hex BLAKE3 digest of a list of parts, each part
// followed by one zero byte (the last one too). The editor links this code and
// derives the same keys to find stems already rendered, so every part, its
// order and its text below is part of the project file format.
//
// The chain of one track, with E the definition's engine-score cache key and
// F the voice-model fingerprint:
//   timing        K = stage_key(Timing,      [E, F])
//   predicted F0  P = stage_key(PredictedF0, [K, F])
//   selected F0   S = f32_values_key(fixed values), or
//                     hash_parts(["selected_f0", version, salt, P, X, post-pitch key])
//   mel           M = stage_key(Mel,  [K, S, F])
//   stem          T = stage_key(Stem, [K, S, M, F])
//
// timing_source_key, predicted_f0_source_key, mel_source_key and
// stem_source_key each derive K afresh (and with it E, a digest of the whole
// phone plan); a caller that derives several keys of one track at once holds
// K and calls stage_key with the parts above.
#pragma once

#include "engine/studio/studio_failure.h"

#include "project_store/track_definition.h"
#include "studio_protocol/records.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::studio {

inline constexpr std::string_view kEngineRowsSalt = "unsplit_engine_rows_v2_exact_frame_ticks";
inline constexpr std::string_view kAuthoredRowsSalt =
    "private_authored_note_rows_v7_post_slur_owner_boundary";
inline constexpr std::string_view kPitchSelectionSalt = "pitch_selection_v6_no_authored_f0";

// BLAKE3 over every part followed by a zero byte; the empty list hashes
// nothing.
std::string hash_parts(std::span<const std::string_view> parts);
std::string hash_parts(std::initializer_list<std::string_view> parts);

// The key of one stage (Timing, PredictedF0, SelectedF0, Mel or Stem): stage
// name, engine version, rows salt, worker count, the stage's provider (its own
// field when set, even to "", else `provider`), the authored-rows salt except
// for Timing, runtime id and version when set, the seed for PredictedF0, then
// `dependencies` in order.
std::string stage_key(studio_protocol::Stage stage, const project_store::VocalTrackDefinition& definition,
                      std::span<const std::string_view> dependencies);

// BLAKE3 of "selected_f0", a zero byte and the values' little-endian bytes
// (so 0.0 and -0.0 differ).
std::string f32_values_key(std::span<const float> values);

std::string timing_source_key(const project_store::VocalTrackDefinition& definition,
                              std::string_view fingerprint);
std::string predicted_f0_source_key(const project_store::VocalTrackDefinition& definition,
                                    std::string_view fingerprint);
// The selected-F0 key of settings-derived pitch: P and the id X of the
// predicted-F0 artifact cached under P, with the post-pitch chain's key. A
// pitch expression that does not read fails it, as it fails the selection.
std::expected<std::string, StudioFailure>
selected_f0_source_key(const project_store::VocalTrackDefinition& definition, std::string_view predicted_key,
                       std::string_view predicted_artifact_id);
std::string mel_source_key(const project_store::VocalTrackDefinition& definition,
                           std::string_view fingerprint, std::string_view selected_key);
std::string stem_source_key(const project_store::VocalTrackDefinition& definition,
                            std::string_view fingerprint, std::string_view selected_key,
                            std::string_view mel_key);

// The provenance text of a stage artifact:
// `(parents:["a","b"],engine_version:"0.1.0-beta.3",)`.
std::string parents_ron(std::span<const std::string> parents);

} // namespace engine::studio
