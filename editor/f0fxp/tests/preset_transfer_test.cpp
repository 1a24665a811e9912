// Taking a preset from a voice and applying one to a voice.
#include "editor/f0fxp/f0fx_preset.h"
#include "editor/score/vocal_cast.h"

#include <gtest/gtest.h>

namespace editor::f0fxp {
namespace {

using nlohmann::json;
using project_store::PluginLayer;

base::JsonValue json_value(json v) {
    return base::JsonValue{std::move(v)};
}

PluginControl pitch_control(std::string key) {
    PluginControl c;
    c.key = std::move(key);
    c.control_type = PluginControlType::Number;
    return c;
}

// "fx" is installed with the pitch controls depth and rate; "tilt" is
// installed without pitch controls.
F0FxCatalog catalog() {
    F0FxCatalog catalog;
    catalog.insert_control("fx", pitch_control("depth"));
    catalog.insert_control("fx", pitch_control("rate"));
    catalog.insert_package("tilt");
    return catalog;
}

score::VocalCast voice() {
    score::VocalCast cast;
    cast.plugin_layers = {PluginLayer{.package_id = "fx", .enabled = true},
                          PluginLayer{.package_id = "gone", .enabled = false},
                          PluginLayer{.package_id = "tilt", .enabled = true}};
    cast.plugin_parameters = {
        {"fx", {{"depth", json_value(0.5)}, {"ui_colour", json_value("red")}}},
        {"gone", {{"a", json_value(1)}, {"b", json_value(true)}}},
        {"tilt", {{"x", json_value(2)}}},
        {"loose", {{"k", json_value(3)}}}, // no layer
    };
    return cast;
}

TEST(PresetTransfer, FromCastCopiesLayersAndPitchValues) {
    const F0FxPreset preset = F0FxPreset::from_cast(voice(), catalog());
    EXPECT_EQ(preset.schema, "velmora.f0fxp/v1");
    EXPECT_EQ(preset.layers, (std::vector<F0FxLayer>{{"fx", true}, {"gone", false}, {"tilt", true}}));
    const PresetParameters expected{
        {"fx", {{"depth", json_value(0.5)}}},                      // pitch controls only
        {"gone", {{"a", json_value(1)}, {"b", json_value(true)}}}, // not installed: whole entry
        {"tilt", {}},                                              // installed, no pitch control: empty entry
    };
    EXPECT_EQ(preset.parameters, expected);

    // With an empty catalogue every layered entry is copied whole.
    const F0FxPreset whole = F0FxPreset::from_cast(voice(), F0FxCatalog{});
    EXPECT_EQ(whole.parameters.size(), 3u);
    EXPECT_EQ(whole.parameters.at("fx").size(), 2u);

    score::VocalCast no_layers = voice();
    no_layers.plugin_layers.clear();
    const F0FxPreset empty = F0FxPreset::from_cast(no_layers, catalog());
    EXPECT_TRUE(empty.layers.empty());
    EXPECT_TRUE(empty.parameters.empty());
}

TEST(PresetTransfer, ApplyReplacesPitchValuesAndLayers) {
    F0FxPreset preset;
    preset.layers = {{"tilt", false}, {"fx", true}};
    preset.parameters = {{"fx", {{"rate", json_value(6.0)}}}, {"tilt", {}}};

    score::VocalCast cast = voice();
    preset.apply_to_cast(cast, catalog());
    EXPECT_EQ(cast.plugin_layers, (std::vector<PluginLayer>{{"tilt", false}, {"fx", true}}));
    EXPECT_TRUE(cast.plugin_layers_explicit);
    const score::PluginParameters expected{
        // depth dropped (a pitch control the preset lacks), rate set, the
        // non-pitch value kept.
        {"fx", {{"rate", json_value(6.0)}, {"ui_colour", json_value("red")}}},
        // "gone" was a former layer of a package not installed: dropped.
        {"loose", {{"k", json_value(3)}}}, // no layer, not installed: kept
        {"tilt", {{"x", json_value(2)}}},  // installed without pitch controls: kept
    };
    EXPECT_EQ(cast.plugin_parameters, expected);
}

TEST(PresetTransfer, ApplyingAPresetWithoutLayers) {
    score::VocalCast cast = voice();
    F0FxPreset{}.apply_to_cast(cast, catalog());
    EXPECT_TRUE(cast.plugin_layers.empty());
    EXPECT_TRUE(cast.plugin_layers_explicit);
    // A pitch control entry left empty is removed.
    score::VocalCast only_pitch;
    only_pitch.plugin_layers = {PluginLayer{.package_id = "fx", .enabled = true}};
    only_pitch.plugin_parameters = {{"fx", {{"depth", json_value(1.0)}}}};
    F0FxPreset{}.apply_to_cast(only_pitch, catalog());
    EXPECT_TRUE(only_pitch.plugin_parameters.empty());
}

TEST(PresetTransfer, ApplyThenTakeGivesThePresetBack) {
    F0FxPreset preset;
    preset.layers = {{"fx", true}, {"tilt", true}};
    preset.parameters = {{"fx", {{"depth", json_value(0.25)}, {"rate", json_value(4)}}}};
    ASSERT_TRUE(preset.validate(catalog()));

    score::VocalCast cast = voice();
    preset.apply_to_cast(cast, catalog());
    const F0FxPreset back = F0FxPreset::from_cast(cast, catalog());
    EXPECT_EQ(back.layers, preset.layers);
    EXPECT_EQ(back.parameters.at("fx"), preset.parameters.at("fx"));
    EXPECT_TRUE(back.parameters.at("tilt").empty());
}

} // namespace
} // namespace editor::f0fxp
