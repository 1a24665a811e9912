// User controls that a plug-in package declares: statically in the [ui]
// table of its manifest, or at run time in its describe reply. The editor
// shows each control as an input, keeps the user's value under the control's
// key and hands the values to the package as its configuration.
//
// Keys are camel case in both forms ("cacheScope", "groupIndex"). Reading
// is done by the manifest reader (TOML) and the reply reader (JSON); the
// records here are plain values.
#pragma once

#include "base/json_value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_protocol {

enum class PluginControlType { Boolean, Integer, Number, String, Choice };

// The earliest render stage whose cached results a change of the value makes
// stale; every later stage is redone too.
enum class PluginCacheScope { TimingAndLater, F0AndLater, MelAndLater, StemAndLater, MixOnly };

// Written forms (manifests and replies alike) and variant names, by variant.
inline constexpr std::array<std::string_view, 5> kControlTypeForms{"boolean", "integer", "number", "string",
                                                                   "choice"};
inline constexpr std::array<std::string_view, 5> kControlTypeNames{"Boolean", "Integer", "Number", "String",
                                                                   "Choice"};
inline constexpr std::array<std::string_view, 5> kCacheScopeForms{
    "timing_and_later", "f0_and_later", "mel_and_later", "stem_and_later", "mix_only"};
inline constexpr std::array<std::string_view, 5> kCacheScopeNames{"TimingAndLater", "F0AndLater",
                                                                  "MelAndLater", "StemAndLater", "MixOnly"};

struct PluginControlChoice {
    std::string value; // stored as the parameter value
    std::string label; // shown to the user

    friend bool operator==(const PluginControlChoice&, const PluginControlChoice&) = default;
};

struct PluginControl {
    std::string key;   // the value is stored and sent under this key
    std::string label; // shown to the user
    PluginControlType control_type = PluginControlType::Number;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    base::JsonValue default_value; // "default": any JSON value, null included
    std::vector<PluginControlChoice> choices;
    std::optional<std::string> help;
    PluginCacheScope cache_scope = PluginCacheScope::F0AndLater;
    std::optional<std::string> group;
    std::uint32_t group_index = 0;
    std::vector<std::string> stages; // empty: every stage

    friend bool operator==(const PluginControl&, const PluginControl&) = default;
};

// Diagnostic text forms, as log lines show them:
//     PluginControl { key: "depth", label: "Depth", control_type: Number,
//     min: Some(0.0), ..., default: 0.5, choices: [], ..., stages: [] }
// (on one line). A choice prints as PluginControlChoice { value: .., label: .. }.
std::string debug_text(const PluginControlChoice& choice);
std::string debug_text(const PluginControl& control);

} // namespace plugin_protocol
