/*
 * Names, queries and edits the voice of one channel, and builds the default and reference-audio
 * casts. The cast id links most of it: display_name and is_reference_audio read it, while
 * align_with_model_path rewrites it through the conversions of voices.h. The plug-in layers form
 * an ordered list, and the two methods that edit it also raise plugin_layers_explicit, a flag that
 * render_changed_channels compares.
 */
#include "editor/score/vocal_cast.h"

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/score/midi_channel.h"
#include "editor/score/voices.h"

#include <algorithm>

#include <fmt/format.h>

namespace editor::score {

std::string VocalCast::display_name(std::uint8_t channel) const {
    if (!base::is_blank(name)) {
        return name;
    }
    if (base::is_blank(cast_id)) {
        return fmt::format("Voice {}", unsigned{channel} + 1);
    }
    return fmt::format("{} (custom)", cast_id);
}

const base::JsonValue* VocalCast::plugin_parameter(std::string_view package_id, std::string_view key) const {
    const auto package = plugin_parameters.find(std::string(package_id));
    if (package == plugin_parameters.end()) {
        return nullptr;
    }
    const auto value = package->second.find(std::string(key));
    if (value == package->second.end()) {
        return nullptr;
    }
    // Points into this cast's own map, so the pointer must not outlive the entry or the cast.
    return &value->second;
}

bool VocalCast::is_reference_audio() const {
    return base::trim_white_space(cast_id) == kReferenceAudioCastId;
}

void VocalCast::ensure_plugin_layer(std::string_view package_id, bool enabled) {
    if (base::is_blank(package_id)) {
        return;
    }
    // Set even when the layer already exists, so a call can change the cast while the list stays
    // the same.
    plugin_layers_explicit = true;
    const bool present =
        std::any_of(plugin_layers.begin(), plugin_layers.end(),
                    [&](const project_store::PluginLayer& l) { return l.package_id == package_id; });
    // A layer that is already present keeps its own enabled state; the argument counts only for a
    // new one.
    if (!present) {
        plugin_layers.push_back({.package_id = std::string(package_id), .enabled = enabled});
    }
}

bool VocalCast::reorder_plugin_layer(std::string_view package_id, std::size_t new_position) {
    // Set before the search, so a false result speaks of the order only: the flag is raised even
    // for an unknown package.
    plugin_layers_explicit = true;
    const auto found =
        std::find_if(plugin_layers.begin(), plugin_layers.end(),
                     [&](const project_store::PluginLayer& l) { return l.package_id == package_id; });
    if (found == plugin_layers.end()) {
        return false;
    }
    const auto from = static_cast<std::size_t>(found - plugin_layers.begin());
    // The subtraction cannot wrap, because a layer was found and the list is therefore not empty.
    const std::size_t to = std::min(new_position, plugin_layers.size() - 1);
    if (from == to) {
        return false;
    }
    // Rotating the range between the two places shifts the layers in between
    // by one.
    const auto first = plugin_layers.begin();
    // With layers A B C D, moving A from 0 to 2 rotates the first three places and gives B C A D;
    // moving D from 3 to 1 rotates the last three and gives A D B C.
    if (from < to) {
        std::rotate(first + from, first + from + 1, first + to + 1);
    } else {
        std::rotate(first + to, first + from, first + from + 1);
    }
    return true;
}

void VocalCast::align_with_model_path(std::string_view model_path) {
    const std::optional<std::string> model_id = model_id_from_path(model_path);
    if (!model_id) {
        return;
    }
    // Whether the name follows must be settled before cast_id is overwritten, since the previous
    // model is read from it. With cast id "zephyron.miral", the name "Miral" matches MIRAL and is
    // replaced by the new model's id, while "Lead" stays.
    bool name_follows = base::is_blank(name);
    if (!name_follows) {
        const std::optional<std::string> previous = model_id_from_cast_id(cast_id);
        name_follows = previous && base::ascii_iequals(*previous, name);
    }
    cast_id = cast_id_from_model_id(*model_id);
    if (name_follows) {
        name = *model_id;
    }
}

VocalCast VocalCast::reference_audio(std::string name) {
    VocalCast cast;
    cast.name = std::move(name);
    cast.cast_id = std::string(kReferenceAudioCastId);
    return cast;
}

VocalCast default_cast(std::uint8_t channel) {
    VocalCast cast;
    cast.name = fmt::format("Cast {}", unsigned{channel} + 1);
    return cast;
}

std::vector<VocalCast> default_casts() {
    std::vector<VocalCast> casts;
    casts.reserve(kChannelCount);
    for (std::uint8_t c = 0; c < kChannelCount; ++c) {
        casts.push_back(default_cast(c));
    }
    return casts;
}

} // namespace editor::score
