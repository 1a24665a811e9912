/*
 * Checks how a cast's id, model path and name relate, how plugin layers are edited, and which cast
 * changes call for a new render. A model id is the last part of a path in upper case, and a cast
 * id made from it is a fixed prefix plus the lower-case form; reference audio has a cast id of its
 * own and no model. Channels count from 0 in the code but from 1 in names, so casts[15] belongs to
 * "voice-16". Many tests are tables of inputs with the expected result, where nullopt means that
 * no answer can be given.
 */
#include "editor/score/score_document.h"
#include "editor/score/voices.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace editor::score;

TEST(Voices, ModelIdFromPath) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // The path is trimmed, its last component is taken with trailing slashes ignored, and that is
    // trimmed again and put in upper case: "  models/Miral/  " gives "Miral", then "MIRAL". The
    // components "." and ".." name no model.
    const std::vector<Case> cases = {
        {"/data/models/miral", "MIRAL"},
        {"  models/Miral/  ", "MIRAL"},
        {"MODELS/MIRAL", "MIRAL"},
        {"nova", "NOVA"},
        {"models/nova-ä", "NOVA-ä"}, // ASCII case only
        {"models/a b ", "A B"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"models/..", std::nullopt},
        {".", std::nullopt},
        {"models/\xff", std::nullopt}, // not UTF-8
        {"a/\u3000/", std::nullopt},   // blank after trimming
        {"models/\u3000", "MODELS"},   // the whole path is trimmed first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model_id_from_path(c.path), c.expected) << c.path;
    }
}

TEST(Voices, CastIdConversions) {
    EXPECT_EQ(cast_id_from_model_id("MIRAL"), "zephyron.miral");
    // Spaces are trimmed and the case is lowered, so ids that differ only in these give one cast
    // id.
    EXPECT_EQ(cast_id_from_model_id(" Nova "), "zephyron.nova");
    EXPECT_EQ(cast_id_from_model_id("   "), "");

    struct Case {
        std::string cast_id;
        std::optional<std::string> expected;
    };
    // An id without the exact prefix is taken whole as a model id, which is why "Zephyron.miral"
    // keeps its first part. The reference audio id is recognised despite spaces around it and
    // yields no model, as does a prefix with nothing but blanks behind it.
    const std::vector<Case> cases = {
        {"zephyron.miral", "MIRAL"},
        {"Zephyron.miral", "ZEPHYRON.MIRAL"}, // the prefix has exact case
        {"velmora.reference_audio", std::nullopt},
        {" velmora.reference_audio ", std::nullopt},
        {"", std::nullopt},
        {"zephyron.", std::nullopt},
        {"zephyron.  ", std::nullopt},
        {"my-voice", "MY-VOICE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model_id_from_cast_id(c.cast_id), c.expected) << c.cast_id;
    }
}

TEST(Voices, DisplayNames) {
    VocalCast cast;
    // A blank name counts as none. Without a cast id the name comes from the channel, and channel
    // 2 is voice 3.
    cast.name = "   ";
    EXPECT_EQ(cast.display_name(2), "Voice 3");
    cast.cast_id = "my.voice";
    // The cast id is the second choice after the name, and one that is not recognised is marked as
    // custom.
    EXPECT_EQ(cast.display_name(2), "my.voice (custom)");
    cast.name = " Alto ";
    EXPECT_EQ(cast.display_name(2), " Alto "); // as stored

    ScoreDocument doc;
    // Index 15 is the last channel and shows up under the track id "voice-16".
    doc.casts[15].name = "Last";
    struct Case {
        std::string track_id;
        std::optional<std::string> expected;
    };
    // The number may have leading zeros or a plus sign but must lie between 1 and 16. The prefix
    // is matched with exact case, and a letter, a space or a minus sign in the number makes the
    // whole id invalid.
    const std::vector<Case> cases = {
        {"voice-16", "Last - Voice 16"},  {"voice-3", "Cast 3 - Voice 3"}, {"voice-003", "Cast 3 - Voice 3"},
        {"voice-+3", "Cast 3 - Voice 3"}, {"voice-0", std::nullopt},       {"voice-17", std::nullopt},
        {"voice-", std::nullopt},         {"voice-1a", std::nullopt},      {"Voice-1", std::nullopt},
        {"voice-+", std::nullopt},        {"voice-256", std::nullopt},     {"voice--1", std::nullopt},
        {"voice- 1", std::nullopt},       {"__mix__", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.display_name_for_track_id(c.track_id), c.expected) << c.track_id;
    }

    // Fewer casts: the first cast stands in.
    doc.casts.resize(2);
    // Only the cast name is borrowed; the voice number still comes from the track id.
    EXPECT_EQ(doc.display_name_for_track_id("voice-9"), "Cast 1 - Voice 9");
    doc.casts.clear();
    // With no cast to borrow from, the voice number takes the place of the name and so appears
    // twice.
    EXPECT_EQ(doc.display_name_for_track_id("voice-9"), "Voice 9 - Voice 9");
}

TEST(Voices, ReferenceAudioCast) {
    const VocalCast cast = VocalCast::reference_audio("Guide");
    EXPECT_TRUE(cast.is_reference_audio());
    // Comparing with a cast filled in by hand shows that the factory sets the name and the cast id
    // and leaves the other fields at their defaults.
    VocalCast expected;
    expected.name = "Guide";
    expected.cast_id = "velmora.reference_audio";
    EXPECT_EQ(cast, expected);

    VocalCast other;
    // Spaces and line breaks around the id are ignored, but its case is not.
    other.cast_id = "  velmora.reference_audio\n";
    EXPECT_TRUE(other.is_reference_audio());
    other.cast_id = "Velmora.reference_audio";
    EXPECT_FALSE(other.is_reference_audio());
}

TEST(Voices, PluginParameterLookup) {
    VocalCast cast;
    cast.plugin_parameters["fx.pitch"]["depth"] = base::JsonValue{nlohmann::json(0.5)};
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(cast.plugin_parameter("fx.pitch", "depth"), nullptr);
    EXPECT_EQ(*cast.plugin_parameter("fx.pitch", "depth"), base::JsonValue{nlohmann::json(0.5)});
    // Both keys are matched exactly, with no trimming or change of case, and a miss in either
    // gives a null pointer.
    EXPECT_EQ(cast.plugin_parameter("fx.pitch", "Depth"), nullptr);
    EXPECT_EQ(cast.plugin_parameter(" fx.pitch", "depth"), nullptr);
    EXPECT_EQ(cast.plugin_parameter("other", "depth"), nullptr);
}

TEST(Voices, AlignWithModelPath) {
    VocalCast named_after_model;
    // The name equals the old model id apart from case, so it counts as derived from the model and
    // changes along with it.
    named_after_model.name = "miral";
    named_after_model.cast_id = "zephyron.miral";
    named_after_model.align_with_model_path("/models/NOVA");
    EXPECT_EQ(named_after_model.cast_id, "zephyron.nova");
    EXPECT_EQ(named_after_model.name, "NOVA");
    EXPECT_TRUE(named_after_model.model_path.empty()); // left to the caller

    VocalCast own_name;
    // A name that does not match the old model is the user's own and stays, while the cast id
    // still follows the path.
    own_name.name = "Lead";
    own_name.cast_id = "zephyron.miral";
    own_name.align_with_model_path("/models/NOVA");
    EXPECT_EQ(own_name.cast_id, "zephyron.nova");
    EXPECT_EQ(own_name.name, "Lead");

    VocalCast blank;
    // A blank name is filled from the model, even though there was no earlier model to compare it
    // with.
    blank.name = " ";
    blank.align_with_model_path("x/miral/");
    EXPECT_EQ(blank.name, "MIRAL");

    VocalCast untouched = own_name;
    // This path yields no model id, so the call leaves every field alone.
    untouched.align_with_model_path("/");
    EXPECT_EQ(untouched, own_name);
}

TEST(Voices, PluginLayerEdits) {
    using project_store::PluginLayer;
    VocalCast cast;
    // A blank id is refused before anything is written, so the explicit flag stays off too.
    cast.ensure_plugin_layer("  ", true);
    EXPECT_FALSE(cast.plugin_layers_explicit);
    EXPECT_TRUE(cast.plugin_layers.empty());

    cast.ensure_plugin_layer("a", true);
    cast.ensure_plugin_layer("b", false);
    cast.ensure_plugin_layer(" c ", true); // stored exactly as passed
    // Cleared by hand to show that the next call sets it again although the layer already exists.
    cast.plugin_layers_explicit = false;
    cast.ensure_plugin_layer("b", true); // exists: only the flag changes
    EXPECT_TRUE(cast.plugin_layers_explicit);
    EXPECT_EQ(cast.plugin_layers, (std::vector<PluginLayer>{{"a", true}, {"b", false}, {" c ", true}}));

    // An index past the end is clamped, so the layer goes last.
    EXPECT_TRUE(cast.reorder_plugin_layer("a", 10));
    EXPECT_EQ(cast.plugin_layers, (std::vector<PluginLayer>{{"b", false}, {" c ", true}, {"a", true}}));
    EXPECT_TRUE(cast.reorder_plugin_layer("a", 0));
    EXPECT_EQ(cast.plugin_layers, (std::vector<PluginLayer>{{"a", true}, {"b", false}, {" c ", true}}));
    // The index is the place the layer has after the move: " c " ends up second, and "b" moves
    // back by one.
    EXPECT_TRUE(cast.reorder_plugin_layer(" c ", 1));
    EXPECT_EQ(cast.plugin_layers, (std::vector<PluginLayer>{{"a", true}, {" c ", true}, {"b", false}}));

    cast.plugin_layers_explicit = false;
    // The return value tells whether the order changed. The explicit flag is set regardless, even
    // when the id has no match or the list is empty.
    EXPECT_FALSE(cast.reorder_plugin_layer("a", 0)); // already there
    EXPECT_TRUE(cast.plugin_layers_explicit);
    cast.plugin_layers_explicit = false;
    EXPECT_FALSE(cast.reorder_plugin_layer("c", 0)); // no exact match
    EXPECT_TRUE(cast.plugin_layers_explicit);

    VocalCast empty;
    EXPECT_FALSE(empty.reorder_plugin_layer("a", 0));
    EXPECT_TRUE(empty.plugin_layers_explicit);
}

TEST(Voices, CastEqualityCoversTheNestedRecords) {
    VocalCast a;
    a.pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
    a.pitch_influence_policy->id = "p";
    // b is copied afresh from a before each change, so every comparison differs in a single nested
    // field.
    VocalCast b = a;
    EXPECT_EQ(a, b);
    b.pitch_influence_policy->recommendedAmount = std::nanf("");
    EXPECT_NE(b, VocalCast(b)); // a NaN equals nothing, not even its copy
    b = a;
    b.pitch_influence_policy.reset();
    EXPECT_NE(a, b);
    b = a;
    b.timing_edits.push_back({.phoneId = "n1:0", .boundaryOffset100ns = 5});
    EXPECT_NE(a, b);
    b = a;
    // The default at this index is 0.58, so one differing element of the array is enough to make
    // the casts unequal.
    b.vietnamese_tone_shape.easing[2] = 0.5f;
    EXPECT_NE(a, b);
    EXPECT_EQ(VocalCast{}.vietnamese_tone_shape.easing, (std::array<float, 4>{0.0f, 0.0f, 0.58f, 1.0f}));
}

TEST(Voices, CastMutPadsAndClamps) {
    ScoreDocument doc;
    doc.casts.resize(3);
    // The list is padded to the full 16 whichever channel is asked for, here even though channel 0
    // already had its cast.
    doc.cast_mut(MidiChannel(0)).gain = 0.5f;
    ASSERT_EQ(doc.casts.size(), 16u);
    EXPECT_EQ(doc.casts[2].name, "Cast 3");
    // The padding consists of plain empty casts, not the numbered default ones; the casts that
    // were there keep their names.
    for (std::size_t c = 3; c < 16; ++c) {
        EXPECT_EQ(doc.casts[c], VocalCast{}) << c;
    }
    MidiChannel raw;
    // Writing the field directly makes a channel outside 0 to 15. cast_mut clamps it to the last
    // cast, where using it as an index would run past the 16 entries.
    raw.value = 200; // as a reader may leave it
    EXPECT_EQ(&doc.cast_mut(raw), &doc.casts[15]);
}

TEST(Voices, RenderChangedChannels) {
    const std::vector<VocalCast> before = default_casts();
    std::vector<VocalCast> after = before;
    // Gain, pan, mute, solo, name and timing edits do not call for a new render. The two changes
    // of 1e-8 stay below the tolerance for these amounts, so channels 5 and 6 are not reported
    // either.
    after[0].gain = 0.1f;
    after[1].pan = -1.0f;
    after[2].mute = true;
    after[3].solo = true;
    after[4].name = "Renamed";
    after[5].pitch_influence_amount = 1e-8f;
    after[6].vietnamese_tone_weight = 1e-8f;
    after[7].timing_edits.push_back({.phoneId = "n1:0", .boundaryOffset100ns = 100});
    EXPECT_TRUE(render_changed_channels(before, after).empty());

    // Large enough to exceed the tolerance, so channel 5 now counts as changed.
    after[5].pitch_influence_amount = 1e-3f;
    // This channel still has its timing edit from above; it is the new cast id that gets it
    // reported.
    after[7].cast_id = "zephyron.nova";
    after[8].language.code = "en";
    after[9].selected_f0_artifact = "abc";
    after[10].pitch_seed = 7;
    after[11].plugin_parameters["fx"]["a"] = base::JsonValue{nlohmann::json(true)};
    after[12].language_fallbacks = {editor::LanguageId{"en"}};
    after[13].plugin_layers_explicit = true;
    after[14].model_path = "/m";
    after[15].language_plugin_id = "lang.vi";
    // The channels come in ascending order. Channels 0 to 4 and 6 still carry their earlier
    // changes and are still left out.
    EXPECT_EQ(render_changed_channels(before, after),
              (std::vector<std::uint8_t>{5, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    // The nested records: the shape number by number, the policy by its own
    // equality, the layers in order.
    std::vector<VocalCast> nested = before;
    nested[0].vietnamese_tone_shape.attack_ms = 81.0f;
    // Having a policy with default values differs from having none.
    nested[1].pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
    nested[2].plugin_layers.push_back({.package_id = "fx", .enabled = true});
    std::vector<VocalCast> toggled = nested;
    // Switching a layer off counts as a change even though the list of layers is the same.
    toggled[2].plugin_layers[0].enabled = false;
    toggled[3].vietnamese_tone_shape.easing[0] = std::nanf("");
    EXPECT_EQ(render_changed_channels(before, nested), (std::vector<std::uint8_t>{0, 1, 2}));
    // Channels 0 and 1 differ from the defaults but are the same in both lists, so they are left
    // out. The NaN on channel 3 equals nothing and therefore counts as changed.
    EXPECT_EQ(render_changed_channels(nested, toggled), (std::vector<std::uint8_t>{2, 3}));

    // Walked in step as far as the shorter list reaches.
    after.resize(9);
    EXPECT_EQ(render_changed_channels(before, after), (std::vector<std::uint8_t>{5, 7, 8}));
}
