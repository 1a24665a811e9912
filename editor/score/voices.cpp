/*
 * Converts between model directories, model ids and cast ids, and compares two lists of casts for
 * changes that affect rendering. A path is reduced to its last plain component, trimmed and
 * upper-cased to give a model id; the cast id carries the same id in lower case behind a prefix.
 * Blank input yields none or an empty string at each step, so a bare prefix is never produced as a
 * cast id. The functions share no state.
 */
#include "editor/score/voices.h"

#include "base/unicode.h"
#include "base/white_space.h"

#include <algorithm>
#include <cmath>

namespace editor::score {

namespace {

constexpr float kSingleEpsilon = 1.1920929e-7f;

// The threshold is absolute, not scaled to the operands. For values between 0 and 2, neighbouring
// floats lie no further apart than this, so a single rounding step does not count as a change.
bool differs_beyond_epsilon(float a, float b) {
    return std::fabs(a - b) > kSingleEpsilon;
}

} // namespace

// The result is a view into `path` and lives only as long as that text. Only '/' separates
// components.
std::optional<std::string_view> last_plain_name(std::string_view path) {
    std::string_view last;
    std::size_t pos = 0;
    // Each pass takes one segment and a later plain one replaces the earlier: "a/b/." yields "a",
    // "b" and ".", leaving "b". When `path` ends in a slash, the last pass sees an empty segment,
    // which is skipped.
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        const std::string_view segment = path.substr(pos, slash - pos);
        if (!segment.empty() && segment != ".") {
            last = segment;
        }
        pos = slash + 1;
    }
    if (last.empty() || last == "..") {
        return std::nullopt; // no component, the root alone, or the parent directory
    }
    return last;
}

std::optional<std::string> model_id_from_path(std::string_view model_path) {
    // Trimming comes before the split, so that in "MODELS/miral/ " the final blank is not taken
    // for the last component; the result is MIRAL.
    const std::string_view path = base::trim_white_space(model_path);

    const auto plain = last_plain_name(path);
    if (!plain) {
        return std::nullopt;
    }
    const std::string_view last = *plain;
    if (!base::is_valid_utf8(last)) {
        return std::nullopt;
    }
    // The component can have blanks of its own inside the slashes, as in "MODELS/ miral /", which
    // the first trim does not reach.
    const std::string_view name = base::trim_white_space(last);
    if (name.empty()) {
        return std::nullopt;
    }
    return base::ascii_uppercase(name);
}

std::string cast_id_from_model_id(std::string_view model_id) {
    const std::string_view id = base::trim_white_space(model_id);
    if (id.empty()) {
        return {};
    }
    return std::string(kModelCastIdPrefix) + base::ascii_lowercase(id);
}

std::optional<std::string> model_id_from_cast_id(std::string_view cast_id) {
    std::string_view id = base::trim_white_space(cast_id);
    if (id.empty() || id == kReferenceAudioCastId) {
        return std::nullopt;
    }
    // Without the exact prefix the whole text is kept: "zephyron.miral" gives MIRAL, but
    // "Zephyron.miral" gives ZEPHYRON.MIRAL.
    if (id.starts_with(kModelCastIdPrefix)) {
        id.remove_prefix(kModelCastIdPrefix.size());
    }
    id = base::trim_white_space(id);
    if (id.empty()) {
        return std::nullopt;
    }
    return base::ascii_uppercase(id);
}

std::vector<std::uint8_t> render_changed_channels(std::span<const VocalCast> before,
                                                  std::span<const VocalCast> after) {
    std::vector<std::uint8_t> changed;
    // Channel numbers are 8-bit; a score holds 16 casts.
    const std::size_t count = std::min({before.size(), after.size(), std::size_t{256}});
    for (std::size_t i = 0; i < count; ++i) {
        const VocalCast& a = before[i];
        const VocalCast& b = after[i];
        // Unlike the defaulted operator== of VocalCast, this list does not grow with the struct: a
        // new field that affects the sound has to be added here, or its edits will not mark the
        // channel as changed.
        const bool differs = a.cast_id != b.cast_id || a.model_path != b.model_path ||
                             a.language != b.language || a.language_plugin_id != b.language_plugin_id ||
                             a.selected_f0_artifact != b.selected_f0_artifact ||
                             a.pitch_seed != b.pitch_seed ||
                             a.pitch_influence_enabled != b.pitch_influence_enabled ||
                             a.plugin_layers_explicit != b.plugin_layers_explicit ||
                             differs_beyond_epsilon(a.pitch_influence_amount, b.pitch_influence_amount) ||
                             differs_beyond_epsilon(a.vietnamese_tone_weight, b.vietnamese_tone_weight) ||
                             a.vietnamese_tone_shape != b.vietnamese_tone_shape ||
                             a.pitch_influence_policy != b.pitch_influence_policy ||
                             a.language_fallbacks != b.language_fallbacks ||
                             a.plugin_parameters != b.plugin_parameters || a.plugin_layers != b.plugin_layers;
        if (differs) {
            // The cast loses nothing, as the cap on `count` keeps i at 255 or below.
            changed.push_back(static_cast<std::uint8_t>(i));
        }
    }
    return changed;
}

} // namespace editor::score
