// The voice of one channel: its name, the voice model it is bound to, its mix
// settings and the settings of its pitch layers and language.
#pragma once

#include "base/json_value.h"
#include "editor/language_id.h"
#include "language_protocol/pitch_influence.h"
#include "language_protocol/timing_edit.h"
#include "project_store/plugin_layer.h"
#include "project_store/vietnamese_tone_shape.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::score {

// Values of plug-in controls: package id -> parameter name -> value, both maps
// ordered by the bytes of their keys.
using PluginParameters = std::map<std::string, std::map<std::string, base::JsonValue>>;

// The fields in declaration order, which is their order in the score text.
// A default VocalCast is the default cast with an empty name: what a reader
// gives for a cast without fields, and what cast_mut pads the list with.
struct VocalCast {
    std::string name;       // shown to the user; see display_name
    std::string cast_id;    // "zephyron.{model id}", the reference-audio id, a custom id or empty
    std::string model_path; // directory of the bound voice model
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    std::optional<std::string> selected_f0_artifact; // F0 track used in place of the predicted one
    std::uint32_t pitch_seed = 0;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f; // 0..1
    std::optional<language_protocol::PitchInfluencePolicy> pitch_influence_policy;
    float vietnamese_tone_weight = 0.0f;
    project_store::VietnameseToneShape vietnamese_tone_shape;
    std::vector<language_protocol::TimingEdit> timing_edits; // the user's phone boundary shifts
    LanguageId language;
    std::string language_plugin_id; // empty: none named
    std::vector<LanguageId> language_fallbacks;
    PluginParameters plugin_parameters;
    std::vector<project_store::PluginLayer> plugin_layers; // post-pitch layers in their order
    bool plugin_layers_explicit = false;                   // the layer list has been edited

    // `name` when it holds anything but white space; else "Voice {channel + 1}"
    // for an unbound voice, else "{cast_id} (custom)".
    std::string display_name(std::uint8_t channel) const;

    // The value of one plug-in control, or null when the package or the key
    // is absent. Keys compare as exact bytes.
    const base::JsonValue* plugin_parameter(std::string_view package_id, std::string_view key) const;

    // True when the trimmed cast id is the reference-audio cast id.
    bool is_reference_audio() const;

    // Marks the layer list as edited and appends an enabled-or-not layer for
    // the package unless one with exactly this id exists. A blank id does
    // nothing at all.
    void ensure_plugin_layer(std::string_view package_id, bool enabled);

    // Marks the layer list as edited and moves the package's layer to
    // `new_position` (clamped to the last index). True when the order changed.
    bool reorder_plugin_layer(std::string_view package_id, std::size_t new_position);

    // Binds the cast id to the model of `model_path`; the name follows the
    // model when it is blank or still names the previous model. Does nothing
    // when the path names no model. `model_path` itself is left to the caller.
    void align_with_model_path(std::string_view model_path);

    // A default cast named `name` and bound to the reference-audio cast id.
    static VocalCast reference_audio(std::string name);

    friend bool operator==(const VocalCast&, const VocalCast&) = default;
};

// The 16 casts of a new score: channel c holds a default cast named
// "Cast {c + 1}".
std::vector<VocalCast> default_casts();

// The default cast of one channel, named "Cast {channel + 1}".
VocalCast default_cast(std::uint8_t channel);

} // namespace editor::score
