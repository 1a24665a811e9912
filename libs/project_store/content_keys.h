// Content keys: lower-case hexadecimal BLAKE3 digests that name stored
// content. A key depends on nothing but its inputs, so both programs compute
// the same key for the same definition, and any changed input byte gives a
// new key; the stage cache has no other notion of staleness.
//
// Hashed streams put one zero byte after every part except the final payload.
#pragma once

#include "project_store/track_definition.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace project_store {

// The tag of the language stages' provenance, hashed into every provenance key.
inline constexpr std::string_view kLanguageTag = "velmora.language/v2";

// BLAKE3 of `kind`, a zero byte and `bytes`, as 64 hex digits (no prefix).
std::string content_cache_key(std::string_view kind, std::span<const std::uint8_t> bytes);
std::string content_cache_key(std::string_view kind, std::string_view bytes);

// "{stage}:" and BLAKE3 of: the stage, the language tag, the module id,
// version and hash (empty when absent), the language and each fallback, each
// followed by a zero byte; then the payload with nothing after it.
std::string provenance_cache_key(std::string_view stage, const VocalTrackDefinition& definition,
                                 std::string_view payload);

} // namespace project_store
