// The render source of one voice over real packages and a real data
// directory: which cast and package serve the voice, the stored timing
// edits, the model path and identity, the clamped values, the pitch
// influence and layer rules, and builds on two threads at once.
#include "editor/project/model_path.h"
#include "editor/project/pitch_influence_choice.h"
#include "editor/project/plugin_layer_choice.h"
#include "editor/project/tests/project_world.h"
#include "editor/project/vocal_render_source.h"

#include "editor/plugins/store/plugin_registry.h"
#include "editor/score/voices.h"
#include "editor/surface/dravito/tests/language_packages.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace editor::project {
namespace {

namespace fs = std::filesystem;
using test::ProjectWorld;

// Gives each test a fresh data directory through its own ProjectWorld. Tests usually change the
// score between calls to build() or failure(), so a later expectation often depends on edits made
// earlier in the same test.
class RenderSourceTest : public ::testing::Test {
protected:
    // A failed build is recorded as a nonfatal failure and yields an empty source, so the calling
    // test goes on. The error text is read just when the expectation fails, since gtest evaluates
    // the streamed message only then.
    VocalRenderSource build(const score::ScoreDocument& score, std::uint8_t channel = 0) {
        auto source = vocal_render_source_with_settings(score, channel, VocalRenderSettings::cpu(3));
        EXPECT_TRUE(source) << source.error().text();
        return source ? std::move(*source) : VocalRenderSource{};
    }
    std::string failure(const score::ScoreDocument& score, std::uint8_t channel = 0) {
        auto source = vocal_render_source_with_settings(score, channel, VocalRenderSettings::cpu(3));
        EXPECT_FALSE(source);
        // An unexpected success returns "<built>", which matches no error text, so the caller's
        // comparison fails as well.
        return source ? std::string("<built>") : source.error().text();
    }
    fs::path models() const { return world_.data_dir() / "models"; }
    // Sets VELMORA_PORTABLE_DIR for as long as the fixture lives, which is how code called without
    // a path argument finds this data directory.
    ProjectWorld world_;
};

TEST_F(RenderSourceTest, DefinitionOfAVoice) {
    const fs::path entry = surface::dravito::test::language_package("lang.vi.test") / "plugin.iife.js";
    score::ScoreDocument score = test::song(1);
    // Id 20 is clear of the ids 1 to 3 that song(1) uses. Channel 15 is the highest MIDI channel,
    // and its note must stay out of voice 0's track.
    score.notes.push_back(test::sung_note(20, 0, 480, 50, "ma", 15));
    // Zero threads are asked for, and the definition must come out with 1.
    VocalRenderSettings settings = VocalRenderSettings::cpu(0);
    // Changing the pitch provider alone shows that the providers are carried separately: the
    // general and melspec ones stay "cpu".
    settings.pitch_provider = "cuda";
    settings.runtime_id = "onnxruntime-cuda";
    settings.runtime_version = "1.2.3";
    auto source = vocal_render_source_with_settings(score, 0, settings);
    ASSERT_TRUE(source) << source.error().text();
    const project_store::VocalTrackDefinition& d = source->definition;
    // Track ids count from 1 while channels count from 0, so channel 0 is "voice-1" and channel 15
    // is "voice-16".
    EXPECT_EQ(source->track_id, "voice-1");
    EXPECT_EQ(d.schema, "velmora.track/v2");
    // Stops the test here if a part is absent, because the lines below dereference these
    // optionals.
    ASSERT_TRUE(d.authored_track && d.phone_plan && d.engine_score);
    EXPECT_EQ(d.authored_track->notes.size(), 3u); // only the voice's notes
    EXPECT_EQ(d.threads, 1u);
    EXPECT_EQ(d.provider, "cpu");
    EXPECT_EQ(d.pitch_provider, "cuda");
    EXPECT_EQ(d.melspec_provider, "cpu");
    EXPECT_EQ(d.runtime_id, "onnxruntime-cuda");
    EXPECT_EQ(d.runtime_version, "1.2.3");
    EXPECT_EQ(d.language, "vi");
    EXPECT_EQ(d.language_module_id, "lang.vi.test");
    EXPECT_EQ(d.language_module_version, "0.1.0");
    // The module hash is the SHA-256 of the package's entry script, computed here independently of
    // the render source.
    EXPECT_EQ(d.language_module_hash, surface::dravito::test::sha256sum(entry));
    EXPECT_EQ(d.model_path, "");
    EXPECT_EQ(d.pitch_expression, std::nullopt);
    // One event per planned phone; the plan of the song ends in its closing
    // gap's "pau", so no trailing pause follows.
    ASSERT_TRUE(source->phone_events);
    EXPECT_EQ(d.phone_plan->phones.back().phone, "pau");
    ASSERT_EQ(source->phone_events->size(), d.phone_plan->phones.size());
    // MIDI 60, the pitch of the song's first note.
    EXPECT_EQ(source->phone_events->front().note_name, "C4");
    EXPECT_EQ(source->phone_events->back().phone_id, d.phone_plan->phones.back().id);

    EXPECT_EQ(build(score, 15).track_id, "voice-16");
    EXPECT_EQ(build(score, 15).definition.authored_track->notes.size(), 1u);
}

TEST_F(RenderSourceTest, CastBeyondTheListIsTheFirstCast) {
    score::ScoreDocument score = test::song(4);
    // Four voices share two casts, so channels 2 and 3 have no entry of their own.
    score.casts.resize(2);
    score.casts[0].pitch_seed = 5;
    score.casts[1].pitch_seed = 6;
    EXPECT_EQ(build(score, 1).definition.pitch_seed, 6u);
    const auto beyond = build(score, 3);
    // Index 3 is past the two casts, so the seed comes from cast 0. Track id and notes still
    // follow the channel itself, as the next checks show.
    EXPECT_EQ(beyond.definition.pitch_seed, 5u);
    EXPECT_EQ(beyond.track_id, "voice-4");
    ASSERT_TRUE(beyond.definition.authored_track);
    EXPECT_EQ(beyond.definition.authored_track->notes.size(), 3u);
}

TEST_F(RenderSourceTest, LanguagePackageOfTheVoice) {
    score::ScoreDocument score = test::song(1);
    score.casts[0].language_plugin_id = "   "; // blank: found by language
    EXPECT_EQ(build(score).definition.language_module_id, "lang.vi.test");
    score.casts[0].language_plugin_id = "lang.vi.absent";
    // A package named by id must be installed. There is no quiet return to the search by language,
    // although lang.vi.test would serve "vi".
    EXPECT_EQ(failure(score), "language planning error: language module missing: lang.vi.absent");
    // Back to the search by language, so that the next failure comes from "xx" and not from the
    // absent id.
    score.casts[0].language_plugin_id.clear();
    score.casts[0].language = LanguageId::from("xx");
    score.casts[0].language_fallbacks = {LanguageId::from("vi")}; // copied, never consulted
    EXPECT_EQ(failure(score), "language planning error: no installed language module for xx");
    score.casts[0].language_plugin_id = "lang.vi.test"; // the package's route wins over the cast's language
    const auto d = build(score).definition;
    // The named package does the planning, but the definition keeps the cast's own language and
    // fallbacks.
    EXPECT_EQ(d.language, "xx");
    EXPECT_EQ(d.language_fallbacks, std::vector<std::string>{"vi"});
}

TEST_F(RenderSourceTest, StoredTimingEditsOnlyWithoutNoteOffsets) {
    score::ScoreDocument score = test::song(1);
    const auto plain = build(score).definition;
    ASSERT_GE(plain.phone_plan->phones.size(), 3u);
    const std::string moved = plain.phone_plan->phones[2].id;
    // Edits are in units of 100 ns, so 200'000 moves the phone's start by 20 ms.
    score.casts[0].timing_edits = {{moved, 200'000}};

    const auto edited = build(score).definition;
    EXPECT_EQ(edited.timing_edits, score.casts[0].timing_edits);
    // Equal row counts make the indexed comparisons below valid.
    ASSERT_EQ(edited.engine_score->rows.size(), plain.engine_score->rows.size());
    EXPECT_EQ(edited.engine_score->rows[2].start100ns, plain.engine_score->rows[2].start100ns + 200'000);
    // The boundary is shared: the previous phone ends later by the same 20 ms, so neither a gap
    // nor an overlap appears.
    EXPECT_EQ(edited.engine_score->rows[1].end100ns, plain.engine_score->rows[1].end100ns + 200'000);

    score.notes[1].set_boundary_offset(1, 24); // one note's own offset: the stored edits are ignored
    const auto own = build(score).definition;
    EXPECT_NE(own.timing_edits, score.casts[0].timing_edits);
    // The edits are not merely dropped. The note's own offset produces edits of its own, which
    // take the place of the stored ones.
    EXPECT_FALSE(own.timing_edits.empty());
    // The boundary offsets are removed first, so that the nudge on note 0 is the sole reason left
    // to ignore the stored edits.
    score.notes[1].timing_boundary_offsets.clear();
    score.notes[0].timing_nudge_ticks = -10;
    EXPECT_NE(build(score).definition.timing_edits, score.casts[0].timing_edits);
}

TEST_F(RenderSourceTest, ClampedValues) {
    score::ScoreDocument score = test::song(1);
    score.casts[0].pitch_seed = 20'000'000;
    score.casts[0].vietnamese_tone_weight = 1.7f;
    auto d = build(score).definition;
    // The seed's upper limit is 2^24 - 1. The second half of the test feeds in exactly that limit
    // and expects it unchanged.
    EXPECT_EQ(d.pitch_seed, 16'777'215u);
    EXPECT_EQ(d.vietnamese_tone_weight, 1.0f);
    // The tone weight also drives the pitch influence: 1.7 switches it on, and the amount is held
    // to 1.0 like the weight itself.
    EXPECT_TRUE(d.pitch_influence_enabled);
    EXPECT_EQ(d.pitch_influence_amount, 1.0f);
    score.casts[0].pitch_seed = 16'777'215;
    score.casts[0].vietnamese_tone_weight = -0.5f;
    d = build(score).definition;
    EXPECT_EQ(d.pitch_seed, 16'777'215u);
    EXPECT_EQ(d.vietnamese_tone_weight, 0.0f);
}

// Each row is checked twice: directly on the folder, then through a cast whose model path names
// that folder.
TEST_F(RenderSourceTest, ModelIdentityFromTheModelFolder) {
    struct Case {
        const char* folder;
        const char* managed; // velmora-model.toml, or null for none
        const char* info;    // info.toml, or null
        // The string id in velmora-model.toml, or else the folder name in upper case.
        std::optional<std::string> id;
        // The string version in velmora-model.toml, or else the one in info.toml, or else none.
        std::optional<std::string> version;
    };
    // Values of the wrong type count as absent: in "numbered" the integers 5 and 3 are passed
    // over, which leaves the folder name and info.toml's "1.0.0". In "broken" the unclosed quote
    // spoils the whole managed file, and info.toml's version 7 is no string, so there is no
    // version. "binary" holds a byte that is not valid UTF-8, and "arrayed" has tables where
    // strings belong.
    const Case cases[] = {
        {"abc_dir", "id = \"abc\"\nversion = \"2.0\"\n", "version = \"1.0.0\"\n", "abc", "2.0"},
        {"alto_v2", nullptr, nullptr, "ALTO_V2", std::nullopt},
        {"numbered", "id = 5\nversion = 3\n", "version = \"1.0.0\"\n", "NUMBERED", "1.0.0"},
        {"broken", "id = \"x\nversion = \"9\"", "version = 7\n", "BROKEN", std::nullopt},
        {"binary", "id = \"\xff\"\n", "version = \"1.0.0\"\n", "BINARY", "1.0.0"},
        {"arrayed", "[[id]]\n", "[version]\n", "ARRAYED", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path dir = models() / c.folder;
        fs::create_directories(dir);
        if (c.managed) {
            test_support::write_file(dir / "velmora-model.toml", c.managed);
        }
        if (c.info) {
            test_support::write_file(dir / "info.toml", c.info);
        }
        EXPECT_EQ(read_model_identity(dir), (ModelIdentity{c.id, c.version}));

        score::ScoreDocument score = test::song(1);
        // The directory part and the surrounding blanks must not matter. The last component is
        // what gets looked up under the models folder.
        score.casts[0].model_path = std::string("  /elsewhere/") + c.folder + " ";
        const auto d = build(score).definition;
        EXPECT_EQ(d.model_path, fs::canonical(dir).native());
        EXPECT_EQ(d.model_id, c.id);
        EXPECT_EQ(d.model_version, c.version);
    }
}

TEST_F(RenderSourceTest, ModelPathWithoutAPathFollowsTheCastId) {
    score::ScoreDocument score = test::song(1);
    score.casts[0].model_path = " ";
    // This cast id stands for no model at all, so path, id and version all stay empty.
    score.casts[0].cast_id = std::string(score::kReferenceAudioCastId);
    auto d = build(score).definition;
    EXPECT_EQ(d.model_path, "");
    EXPECT_EQ(d.model_id, std::nullopt);
    EXPECT_EQ(d.model_version, std::nullopt);

    score.casts[0].cast_id = "zephyron.miral";
    d = build(score).definition;
    EXPECT_EQ(d.model_path, (models() / "MIRAL").native()); // not installed: unresolved
    // The id is known before the folder exists, because it can come from the folder name alone.
    EXPECT_EQ(d.model_id, "MIRAL");
    fs::create_directories(models() / "MIRAL");
    test_support::write_file(models() / "MIRAL" / "info.toml", "version = \"1.0.0\"\n");
    // The same score builds differently once the folder is there, so the lookup must read the disk
    // again for each build.
    d = build(score).definition;
    EXPECT_EQ(d.model_path, fs::canonical(models() / "MIRAL").native());
    EXPECT_EQ(d.model_version, "1.0.0");
}

TEST_F(RenderSourceTest, CanonicalModelPath) {
    fs::create_directories(models() / "real");
    fs::create_directory_symlink(models() / "real", models() / "linked");
    // The expected path is canonical too, since the temporary directory may itself lie behind a
    // symbolic link.
    const fs::path real = fs::canonical(models() / "real");
    // Blank text gives an empty path, and a normal path keeps its last component under the models
    // folder, with links resolved if it exists. Paths without a usable last component are taken as
    // written: "/" stays, ".." resolves against the working directory, and "/no/such/.." stays
    // unresolved because it does not exist.
    const std::pair<std::string, fs::path> cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"/", "/"},
        {"voice", models() / "voice"},
        {"/elsewhere/voice", models() / "voice"},
        {" /elsewhere/voice/ ", models() / "voice"},
        {"/elsewhere/linked", real},
        {"real/.", real},
        {"/no/such/..", "/no/such/.."},
        {"..", fs::canonical("..")},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(canonical_model_path(text), expected) << "'" << text << "'";
    }
}

TEST(PitchInfluenceChoice, Rules) {
    const float eps = std::numeric_limits<float>::epsilon();
    language_protocol::PitchInfluencePolicy own;
    own.id = "own";
    language_protocol::PitchInfluencePolicy module;
    module.id = "module";
    module.recommendedAmount = 0.6f;
    struct Case {
        const char* name;
        bool own_policy, cast_switch;
        float amount, tone_weight;
        bool module_policy;
        PitchInfluenceChoice expected;
    };
    // With its own policy, a cast's switch and clamped amount decide alone: the tone weight 0.9
    // does not turn the influence on. Without one, a weight whose magnitude exceeds epsilon turns
    // it on, and an amount above epsilon comes first. In "amount first" the result is therefore
    // 0.4, not the weight 0.3 or the module's 0.6, yet it is enabled because of the weight. A
    // weight of -0.5 also enables, with its amount clamped to 0.
    const Case cases[] = {
        {"own policy", true, false, 1.5f, 0.9f, true, {false, 1.0f, own}},
        {"own policy, negative amount", true, true, -0.5f, 0.0f, false, {true, 0.0f, own}},
        {"tone weight 0.3", false, false, 0.0f, 0.3f, false, {true, 0.3f, std::nullopt}},
        {"module recommends", false, false, 0.0f, 0.0f, true, {false, 0.6f, module}},
        {"module, switch on", false, true, 0.0f, 0.0f, true, {true, 0.6f, module}},
        {"amount first", false, false, 0.4f, 0.3f, true, {true, 0.4f, module}},
        {"amount clamped", false, false, 7.0f, 0.0f, false, {false, 1.0f, std::nullopt}},
        {"amount at epsilon", false, false, eps, 0.0f, true, {false, 0.6f, module}},
        {"amount above epsilon", false, false, 2 * eps, 0.0f, true, {false, 2 * eps, module}},
        {"weight at epsilon", false, false, 0.0f, eps, false, {false, 0.0f, std::nullopt}},
        {"weight above epsilon", false, false, 0.0f, 2 * eps, false, {true, 2 * eps, std::nullopt}},
        {"negative weight", false, false, 0.0f, -0.5f, false, {true, 0.0f, std::nullopt}},
        {"nothing", false, false, 0.0f, 0.0f, false, {false, 0.0f, std::nullopt}},
    };
    for (const Case& c : cases) {
        score::VocalCast cast;
        if (c.own_policy) {
            cast.pitch_influence_policy = own;
        }
        cast.pitch_influence_enabled = c.cast_switch;
        cast.pitch_influence_amount = c.amount;
        cast.vietnamese_tone_weight = c.tone_weight;
        const auto choice =
            choose_pitch_influence(cast, c.module_policy ? std::optional(module) : std::nullopt);
        EXPECT_EQ(choice, c.expected) << c.name << ": " << choice.enabled << " " << choice.amount;
    }
    // The module's recommendation is taken as it is, unclamped.
    module.recommendedAmount = 1.25f;
    EXPECT_EQ(choose_pitch_influence(score::VocalCast{}, module).amount, 1.25f);
}

TEST_F(RenderSourceTest, PluginLayerRules) {
    for (const char* name : {"hook.echo", "hook.off", "lang.vi.pitch"}) {
        world_.add_package(name);
    }
    const auto registry = plugins::load_registry_uncached(world_.folder.paths);
    // The three packages added above plus lang.vi.test, which the world installs itself.
    ASSERT_EQ(registry->records.size(), 4u);
    const plugins::test::PluginsFolder empty_folder;
    const auto empty = plugins::load_registry_uncached(empty_folder.paths);
    ASSERT_TRUE(empty->records.empty());

    using Layers = std::vector<project_store::PluginLayer>;
    struct Case {
        const char* name;
        // Borrowed: registry and empty own the objects and outlive the table.
        const plugins::PluginRegistry* registry;
        Layers cast_layers;
        bool explicit_layers;
        std::optional<std::string> language;
        Layers expected;
    };
    // An empty registry leaves the cast's layers untouched. Otherwise the order is kept, and a
    // layer stays on if it was asked for and can be used, so "hook.off" and "missing" turn false.
    // An empty list means none when it is explicit. When it is not, layers are derived, and
    // "lang.vi.pitch" joins just when it is the voice's own language package.
    const Case cases[] = {
        {"no plug-ins",
         empty.get(),
         {{"x", true}, {"y", false}},
         false,
         "lang.vi.test",
         {{"x", true}, {"y", false}}},
        {"no plug-ins, nothing named", empty.get(), {}, false, "lang.vi.test", {}},
        {"cast layers",
         registry.get(),
         {{"hook.off", true}, {"missing", true}, {"hook.echo", true}, {"lang.vi.test", false}},
         false,
         "lang.vi.test",
         {{"hook.off", false}, {"missing", false}, {"hook.echo", true}, {"lang.vi.test", false}}},
        {"explicitly none", registry.get(), {}, true, "lang.vi.test", {}},
        {"derived", registry.get(), {}, false, "lang.vi.test", {{"hook.echo", true}}},
        {"derived with the own language's layer",
         registry.get(),
         {},
         false,
         "lang.vi.pitch",
         {{"hook.echo", true}, {"lang.vi.pitch", true}}},
        {"derived without a plug-in id", registry.get(), {}, false, std::nullopt, {{"hook.echo", true}}},
    };
    for (const Case& c : cases) {
        score::VocalCast cast;
        cast.plugin_layers = c.cast_layers;
        cast.plugin_layers_explicit = c.explicit_layers;
        EXPECT_EQ(choose_plugin_layers(*c.registry, cast, c.language), c.expected) << c.name;
    }

    // Through the render source, the registry of the data directory.
    score::ScoreDocument score = test::song(1);
    auto d = build(score).definition;
    EXPECT_EQ(d.plugin_layers, (Layers{{"hook.echo", true}}));
    EXPECT_FALSE(d.plugin_layers_explicit);
    // The layer list is still empty. The flag alone turns "derive the layers" into "use none".
    score.casts[0].plugin_layers_explicit = true;
    d = build(score).definition;
    EXPECT_TRUE(d.plugin_layers.empty());
    EXPECT_TRUE(d.plugin_layers_explicit);
}

TEST_F(RenderSourceTest, TwoThreadsBuildEqualDefinitions) {
    score::ScoreDocument score = test::song(2);
    // Different edits on the two voices make their definitions differ in more than notes, so
    // results mixed up between voices would show.
    score.notes[0].pitch_expression.points = {{0.0f, 10.0f}, {1.0f, -10.0f}};
    score.casts[1].timing_edits = {{"p1", 50'000}};
    // Built on one thread before the others start, as the text both must reproduce.
    const std::string reference = *project_store::write_track_definition_compact(build(score, 0).definition) +
                                  *project_store::write_track_definition_compact(build(score, 1).definition);
    std::string texts[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads[t] = std::thread([&, t] {
            for (int round = 0; round < 3; ++round) {
                std::string text;
                for (std::uint8_t channel : {0, 1}) {
                    // Calls the function directly instead of build(), so an error becomes part of
                    // the text and is reported by the comparison on the main thread.
                    auto source =
                        vocal_render_source_with_settings(score, channel, VocalRenderSettings::cpu(3));
                    text += source ? *project_store::write_track_definition_compact(source->definition)
                                   : "failed: " + source.error().text();
                }
                // The first round stores its text, and a later round is appended just when it
                // differs. Three equal rounds leave one copy that can match the reference, while a
                // deviating round makes the text longer and fails the test.
                if (round == 0 || text != texts[t]) {
                    texts[t] += text;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // Both threads must finish before their texts are read. Each writes its own element, so no
        // lock is needed.
        thread.join();
    }
    EXPECT_EQ(texts[0], reference);
    EXPECT_EQ(texts[1], reference);
}

} // namespace
} // namespace editor::project
