/*
 * Checks how a plugin package's controls become inspector rows and what is then derived from those
 * rows. One path goes from controls through attributes_from_package to rows, and from rows through
 * f0fx_catalog to a catalogue keyed by package id. Another starts from a registry loaded from
 * fixture packages and yields the language choices, the rows of other packages and the disabled
 * ids. The set of already added ids is shared between calls: other_package_rows reads it and
 * extends it. The last test takes a list of disabled ids to the casts of a score document.
 */
#include "editor/ui/editor/inspector/plugin_attributes.h"

#include "editor/plugins/store/tests/package_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::ui {
namespace {

PluginControl control(std::string key, std::vector<std::string> stages) {
    PluginControl c;
    c.key = std::move(key);
    c.label = c.key;
    c.stages = std::move(stages);
    return c;
}

TEST(PluginAttributes, RowsCarryThePackageAndAPostPitchPackageAlwaysGetsASwitch) {
    // The two trailing flags end up in post_pitch and package_flag, in that order, on both rows.
    const auto rows = attributes_from_package(
        "pitch.wobble", "Wobble", {control("depth", {}), control("rate", {"pitch"})}, true, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].control.key, "depth");
    EXPECT_EQ(rows[1].control.key, "rate");
    for (const PluginAttributeRow& row : rows) {
        EXPECT_EQ(row.package_id, "pitch.wobble");
        EXPECT_EQ(row.package_name, "Wobble");
        EXPECT_TRUE(row.post_pitch);
        EXPECT_FALSE(row.package_flag);
    }

    // With no controls of its own, a post-pitch package gets one made-up switch row. The package
    // flag, here true, becomes both the switch's default value and the row's package_flag.
    const auto layer = attributes_from_package("pitch.bare", "Bare", {}, true, true);
    ASSERT_EQ(layer.size(), 1u);
    const PluginControl& c = layer[0].control;
    EXPECT_EQ(c.key, "_layer");
    EXPECT_EQ(c.label, "Active");
    EXPECT_EQ(c.control_type, plugin_protocol::PluginControlType::Boolean);
    EXPECT_FALSE(c.min || c.max || c.step || c.help);
    EXPECT_EQ(c.default_value, base::JsonValue(true));
    EXPECT_TRUE(c.choices.empty());
    EXPECT_EQ(c.cache_scope, plugin_protocol::PluginCacheScope::F0AndLater);
    EXPECT_EQ(c.group, "Bare");
    EXPECT_EQ(c.group_index, 0u);
    EXPECT_EQ(c.stages, std::vector<std::string>{"pitch"});
    EXPECT_TRUE(layer[0].package_flag);

    // Without a post-pitch stage, no controls means no rows, even with the flag set.
    EXPECT_TRUE(attributes_from_package("lang.vi.core", "Vietnamese", {}, false, true).empty());
}

TEST(PluginAttributes, CatalogueTakesPostPitchRowsOfPitchStages) {
    struct Case {
        std::vector<std::string> stages;
        bool in_catalogue;
    };
    // Stage words match exactly and by case, and one match is enough: {"mel", "pitch"} is taken,
    // while "Pitch" and "post-pitch" are not. An empty list counts as a match.
    const std::vector<Case> cases = {
        {{}, true},          {{"f0"}, true},          {{"post_pitch"}, true}, {{"pitch"}, true},
        {{"mel"}, false},    {{"Pitch"}, false},      {{"F0"}, false},        {{"mel", "pitch"}, true},
        {{"timing"}, false}, {{"post-pitch"}, false},
    };
    std::vector<PluginAttributeRow> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        rows.push_back({control("k" + std::to_string(i), cases[i].stages), "pitch.fx", "FX", true, false});
    }
    // A row of a package without a post-pitch stage is never catalogued.
    rows.push_back({control("speed", {}), "lang.vi.core", "Vietnamese", false, true});
    // The "speed" row has empty stages like k0, so what keeps its package out is post_pitch being
    // false.
    const f0fxp::F0FxCatalog catalog = f0fx_catalog(rows);
    ASSERT_EQ(catalog.packages.size(), 1u);
    const auto& controls = catalog.packages.at("pitch.fx");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(controls.contains("k" + std::to_string(i)), cases[i].in_catalogue) << i;
    }

    // A package whose only row is the "_layer" switch is catalogued.
    const auto layer = attributes_from_package("pitch.bare", "Bare", {}, true, false);
    const f0fxp::F0FxCatalog bare = f0fx_catalog(layer);
    EXPECT_TRUE(bare.packages.contains("pitch.bare"));
}

TEST(PluginAttributes, RegistryGivesLanguageChoicesOtherRowsAndDisabledIds) {
    plugins::test::PluginsFolder folder;
    folder.add_all({"lang-vi", "lang-en", "hook-smooth", "disabled", "importer"});
    const auto registry = plugins::load_registry_uncached(folder.paths);
    ASSERT_TRUE(registry);

    const auto choices = language_choices(*registry);
    ASSERT_EQ(choices.size(), 2u);
    // By (order, id): both order 5.
    EXPECT_EQ(choices[0].value, "lang.en.core");
    EXPECT_EQ(choices[1], (PluginControlChoice{"lang.vi.core", "Vietnamese"}));
    for (const plugins::PluginRecord& record : registry->records) {
        if (record.manifest.id == "lang.en.core") {
            EXPECT_EQ(choices[0].label,
                      record.describe.name.empty() ? record.manifest.id : record.describe.name);
        }
    }

    // lang.en.core is deliberately not in the set, so its absence from the rows below comes from
    // its being a language package and not from having been added before.
    std::set<std::string> added = {"lang.vi.core"};
    const OtherPackages other = other_package_rows(*registry, added);
    EXPECT_EQ(other.disabled, std::vector<std::string>{"hook.off"});
    std::vector<std::string> ids;
    for (const PluginAttributeRow& row : other.rows) {
        ids.push_back(row.package_id);
        EXPECT_FALSE(row.package_flag);
    }
    EXPECT_NE(std::find(ids.begin(), ids.end(), "hook.smooth"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "lang.en.core"), ids.end())
        << "language packages are left out";
    EXPECT_TRUE(added.contains("hook.smooth"));

    // A package already given rows is not listed twice.
    const OtherPackages again = other_package_rows(*registry, added);
    // The first call put its package ids into the set, which leaves nothing to list. The disabled
    // ids do not depend on the set and come back the same.
    EXPECT_TRUE(again.rows.empty());
    EXPECT_EQ(again.disabled, other.disabled);
}

TEST(PluginAttributes, DisabledPackagesLoseTheirLayersInEveryCast) {
    score::ScoreDocument doc;
    for (score::VocalCast& cast : doc.casts) {
        // One layer to switch off, one enabled layer that is not listed, and one listed layer that
        // is already off.
        cast.plugin_layers = {{"hook.off", true}, {"hook.smooth", true}, {"hook.gone", false}};
    }
    const std::vector<std::string> disabled = {"hook.off", "hook.gone"};
    EXPECT_TRUE(has_layers_to_switch_off(doc, disabled));
    switch_off_layers(doc, disabled);
    for (const score::VocalCast& cast : doc.casts) {
        ASSERT_EQ(cast.plugin_layers.size(), 3u);
        EXPECT_FALSE(cast.plugin_layers[0].enabled);
        EXPECT_TRUE(cast.plugin_layers[1].enabled);
        EXPECT_FALSE(cast.plugin_layers[2].enabled);
    }
    // hook.smooth is still enabled, but it is not in the list, so nothing is left to do.
    EXPECT_FALSE(has_layers_to_switch_off(doc, disabled));
    EXPECT_FALSE(has_layers_to_switch_off(doc, std::vector<std::string>{}));
}

} // namespace
} // namespace editor::ui
