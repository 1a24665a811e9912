// Voice identity: model ids, cast ids and the conversions between them, and
// the comparison that tells which voices must be rendered again.
//
// A model id is the name of an installed voice model in ASCII upper case: the
// last component of its directory ("MODELS/MIRAL" is MIRAL). A cast id is
// empty (no model), "zephyron.{}" with the model id in ASCII lower case, the
// reference-audio id, or any other (custom) text.
#pragma once

#include "editor/score/vocal_cast.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::score {

inline constexpr std::string_view kReferenceAudioCastId = "velmora.reference_audio";
inline constexpr std::string_view kModelCastIdPrefix = "zephyron.";

// The last component of `path` when it is a plain name: not a root, "." or
// "..". Empty segments and "." inside or at the end do not count, so
// "a/b/" and "a/b/." end in "b".
std::optional<std::string_view> last_plain_name(std::string_view path);

// The upper-cased last component of a model directory, or none when the path
// has no ordinary last component, or it is not UTF-8 or blank.
std::optional<std::string> model_id_from_path(std::string_view model_path);

// "zephyron.{}" with the trimmed id in lower case; empty for a blank id.
std::string cast_id_from_model_id(std::string_view model_id);

// The upper-cased model id a cast id names: the text after "zephyron." (exact
// case), or a custom cast id taken whole. None for a blank cast id, the
// reference-audio id and a bare prefix.
std::optional<std::string> model_id_from_cast_id(std::string_view cast_id);

// The channels, walked in step as far as the shorter list reaches, whose casts
// differ in a field that changes the rendered audio. Name, gain, pan, mute,
// solo and timing edits are not compared.
std::vector<std::uint8_t> render_changed_channels(std::span<const VocalCast> before,
                                                  std::span<const VocalCast> after);

} // namespace editor::score
