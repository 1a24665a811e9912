// The description of one user control of a plug-in package, as far as the
// F0 effect catalogue keeps and reads it.
//
// The plug-in protocol library does not define its control record yet; this
// plain record has the same fields in the same order, so that the catalogue
// can switch to the library's record without changes to its users.
#pragma once

#include "base/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editor::f0fxp {

enum class PluginControlType { Boolean, Integer, Number, String, Choice };

enum class PluginCacheScope { TimingAndLater, F0AndLater, MelAndLater, StemAndLater, MixOnly };

struct PluginControlChoice {
    std::string value; // stored as the parameter value
    std::string label; // shown to the user

    friend bool operator==(const PluginControlChoice&, const PluginControlChoice&) = default;
};

struct PluginControl {
    std::string key;
    std::string label;
    PluginControlType control_type = PluginControlType::Number;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    base::JsonValue default_value; // "default" in manifests
    std::vector<PluginControlChoice> choices;
    std::optional<std::string> help;
    PluginCacheScope cache_scope = PluginCacheScope::F0AndLater;
    std::optional<std::string> group;
    std::uint32_t group_index = 0;
    std::vector<std::string> stages; // empty: every stage

    friend bool operator==(const PluginControl&, const PluginControl&) = default;
};

} // namespace editor::f0fxp
