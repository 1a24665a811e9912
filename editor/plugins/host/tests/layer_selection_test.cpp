// Which layers a track definition selects from a real registry: explicit and
// default lists, language packages, configs and shared guest files, and entry
// scripts that changed on disk after the registry loaded them. The warnings
// of the skipped packages are read back from a log file in
// post_pitch_log_test.cpp.
#include "editor/plugins/host/layer_selection.h"
#include "editor/plugins/host/tests/hook_packages.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace editor::plugins {
namespace {

namespace fs = std::filesystem;
using project_store::PluginLayer;
using project_store::VocalTrackDefinition;
using test::PluginsFolder;

// Keeps order and repeats, so one comparison covers both.
std::vector<std::string> ids_of(const std::vector<GuestLayer>& layers) {
    std::vector<std::string> ids;
    for (const GuestLayer& layer : layers) {
        ids.push_back(layer.package_id);
    }
    return ids;
}

// With the defaults, an empty list asks for the default selection and the voice has no language
// package; only `is_explicit` turns the empty list into "no layers".
VocalTrackDefinition definition_with(std::vector<PluginLayer> layers, bool is_explicit = false,
                                     std::optional<std::string> language_module = std::nullopt) {
    VocalTrackDefinition definition;
    definition.plugin_layers = std::move(layers);
    definition.plugin_layers_explicit = is_explicit;
    definition.language_module_id = std::move(language_module);
    return definition;
}

// One plugins folder and the registry loaded from it at construction. The records stay as loaded
// while resolve_layers reads entries from disk, so a test can rewrite a file afterwards and see
// the effect in its next resolve call.
struct SelectionFolder {
    PluginsFolder folder;
    std::shared_ptr<const PluginRegistry> registry;

    SelectionFolder() {
        test::add_hook_packages(
            folder, {"z-pitch", "y-pitch", "a-pitch", "lang-pitch", "hook-signed", "hook-vibrato"});
        folder.add_all({"disabled", "importer"});
        registry = load_registry_uncached(folder.paths);
    }
    std::vector<GuestLayer> resolve(const VocalTrackDefinition& definition) const {
        return resolve_layers(registry->records, definition);
    }
    // Takes the folder name, such as "a-pitch", not the manifest id "a.pitch".
    fs::path entry(std::string_view package) const { return folder.plugins() / package / "plugin.iife.js"; }
};

TEST(ResolveLayers, SelectionTable) {
    const SelectionFolder s;
    // Six hook packages and two from the store's fixtures. With fewer records, rows below would
    // fail for a reason that has nothing to do with selection.
    ASSERT_EQ(s.registry->records.size(), 8u);
    // In the default rows y.pitch comes before a.pitch, which shows that the order value outranks
    // the id. lang.vi.pitch appears only where the voice's module is lang.vi.pitch, and listing it
    // explicitly does not lift that rule.
    const struct {
        const char* what;
        VocalTrackDefinition definition;
        std::vector<std::string> ids;
    } cases[] = {
        {"default: enabled postPitch packages by (order, id), no language package",
         definition_with({}),
         {"y.pitch", "a.pitch", "z.pitch", "hook.signed", "hook.vibrato"}},
        {"default for the language package's own voice",
         definition_with({}, false, "lang.vi.pitch"),
         {"lang.vi.pitch", "y.pitch", "a.pitch", "z.pitch", "hook.signed", "hook.vibrato"}},
        {"default for another voice",
         definition_with({}, false, "lang.vi.core"),
         {"y.pitch", "a.pitch", "z.pitch", "hook.signed", "hook.vibrato"}},
        {"explicit empty list", definition_with({}, true), {}},
        {"explicit list: disabled entries dropped, repeats kept",
         definition_with({{"a.pitch", true}, {"z.pitch", false}, {"a.pitch", true}}),
         {"a.pitch", "a.pitch"}},
        {"a non-empty list is explicit whatever the flag says",
         definition_with({{"z.pitch", true}, {"y.pitch", true}}, true),
         {"z.pitch", "y.pitch"}},
        {"explicit entries that cannot take part are skipped",
         definition_with({{"not.installed", true},
                          {"hook.off", true},
                          {"import.demo", true},
                          {"lang.vi.pitch", true},
                          {"y.pitch", true}},
                         false, "lang.vi.core"),
         {"y.pitch"}},
        {"an explicit language package for its own voice",
         definition_with({{"lang.vi.pitch", true}}, false, "lang.vi.pitch"),
         {"lang.vi.pitch"}},
        {"an explicit language package for a voice without one",
         definition_with({{"lang.vi.pitch", true}}),
         {}},
    };
    // EXPECT and not ASSERT, so that a failing row does not hide the ones after it.
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(s.resolve(c.definition)), c.ids) << c.what;
    }
}

TEST(ResolveLayers, LayersCarryTheirScriptConfigAndSharedGuestFiles) {
    const SelectionFolder s;
    VocalTrackDefinition definition = definition_with({{"hook.vibrato", true}, {"a.pitch", true}});
    definition.plugin_parameters["hook.vibrato"]["depthCents"] = base::JsonValue{nlohmann::json(30)};
    // Each inner pair starts with a string, so nlohmann::json builds an object, {"a":2,"b":1}, and
    // not an array; a nested value has to reach the layer unchanged.
    definition.plugin_parameters["hook.vibrato"]["shape"] =
        base::JsonValue{nlohmann::json{{"b", 1}, {"a", 2}}};
    // Belongs to a package outside the list. Both config checks below would fail if it reached
    // either layer.
    definition.plugin_parameters["y.pitch"]["unused"] = base::JsonValue{nlohmann::json(true)};
    const auto layers = s.resolve(definition);
    // Stops the test on a mismatch, because both elements are indexed below.
    ASSERT_EQ(layers.size(), 2u);

    const GuestLayer& vibrato = layers[0];
    EXPECT_EQ(vibrato.source, test_support::read_file(s.entry("hook-vibrato")));
    EXPECT_EQ(vibrato.config, definition.plugin_parameters.at("hook.vibrato"));
    const PluginRecord* record = test::find_record(*s.registry, "hook.vibrato");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(vibrato.files.size(), 1u);
    // The map is the layer's own; the bytes are the registry's.
    EXPECT_NE(&vibrato.files, &record->files);
    // Compares addresses and not contents: equal bytes in a separate copy would fail here.
    EXPECT_EQ(vibrato.files.at("shape.json").get(), record->files.at("shape.json").get());

    EXPECT_EQ(layers[1].package_id, "a.pitch");
    // a.pitch has no parameters in the definition, which gives an empty config and does not cost
    // the layer its place.
    EXPECT_TRUE(layers[1].config.empty());
    EXPECT_TRUE(layers[1].files.empty());
}

TEST(ResolveLayers, EntriesAreReadAndCheckedAgainOnEveryCall) {
    SelectionFolder s;
    const VocalTrackDefinition definition =
        definition_with({{"a.pitch", true}, {"hook.signed", true}, {"z.pitch", true}, {"y.pitch", true}});
    // The baseline: all four are taken before any file changes, so an absence further down comes
    // from the edits alone.
    ASSERT_EQ(ids_of(s.resolve(definition)),
              (std::vector<std::string>{"a.pitch", "hook.signed", "z.pitch", "y.pitch"}));

    // An unsigned entry that changed is taken as it now is; a signed one no
    // longer matches its digest; a deleted one and one that is no longer
    // UTF-8 cannot be read.
    const std::string changed = "\"use strict\";\nplugin({id: \"a.pitch\", postPitch() { return null; }});\n";
    test_support::write_file(s.entry("a-pitch"), changed);
    // The added line is a script comment. It leaves the script's behaviour alone but changes its
    // bytes, and the digest is taken over the bytes.
    test_support::write_file(s.entry("hook-signed"),
                             test_support::read_file(s.entry("hook-signed")) + "//\n");
    fs::remove(s.entry("z-pitch"));
    // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 is no continuation byte (those run from 0x80
    // to 0xBF). It sits in a script comment, so the whole file has to be checked, not only its
    // code.
    test_support::write_file(s.entry("y-pitch"), "plugin({id: \"y.pitch\"}); // \xC3\x28\n");
    const auto layers = s.resolve(definition);
    ASSERT_EQ(ids_of(layers), (std::vector<std::string>{"a.pitch"}));
    // The source is the text just written, not what was on disk when the registry was loaded.
    EXPECT_EQ(layers[0].source, changed);
}

TEST(ResolveLayers, EntryPathsStayInsideTheirPackage) {
    SelectionFolder s;
    // Holds an ordinary plugin script, so that its refusal below comes from where it lies and not
    // from what it contains.
    test_support::write_file(s.folder.plugins() / "outside.js",
                             "plugin({id: \"a.pitch\", postPitch() {}});\n");
    // The link lies inside the package and its target outside, so looking at the written path
    // alone would let it through.
    fs::create_symlink(s.folder.plugins() / "outside.js", s.folder.plugins() / "a-pitch" / "linked.js");
    // Exists and stays inside the package, but is a directory and cannot be read as a script.
    fs::create_directory(s.folder.plugins() / "a-pitch" / "folder.js");
    // "./plugin.iife.js" is a second spelling of the real entry and must be taken, so comparing
    // path text with the plain file name would not be enough.
    const struct {
        const char* entry;
        bool taken;
    } cases[] = {
        {"plugin.iife.js", true}, {"./plugin.iife.js", true}, {"../outside.js", false},
        {"linked.js", false},     {"folder.js", false},       {"", false},
        {"/etc/hostname", false}, {"nothing.js", false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, because the loaded registry is const and one row's entry must
        // not carry into the next.
        std::vector<PluginRecord> records = s.registry->records;
        for (PluginRecord& record : records) {
            if (record.manifest.id == "a.pitch") {
                record.manifest.entry = c.entry;
            }
        }
        const auto layers = resolve_layers(records, definition_with({{"a.pitch", true}}));
        EXPECT_EQ(layers.size(), c.taken ? 1u : 0u) << c.entry;
    }
}

TEST(ResolveLayers, LanguageChecksUseTheCandidateIdAgainstTheVoice) {
    // A default candidate chosen by its described id is still checked by its
    // manifest id: a language package whose two ids differ never runs.
    const SelectionFolder s;
    std::vector<PluginRecord> records = s.registry->records;
    for (PluginRecord& record : records) {
        if (record.manifest.id == "lang.vi.pitch") {
            // The manifest now says lang.vi.alias while the described id is still lang.vi.pitch.
            // The voice lang.vi.pitch makes the record a default candidate, then the check
            // compares lang.vi.alias with the voice and drops it, which leaves the same five
            // layers as for another voice.
            record.manifest.id = "lang.vi.alias";
        }
    }
    EXPECT_EQ(ids_of(resolve_layers(records, definition_with({}, false, "lang.vi.pitch"))),
              (std::vector<std::string>{"y.pitch", "a.pitch", "z.pitch", "hook.signed", "hook.vibrato"}));
}

} // namespace
} // namespace editor::plugins
