// The vocal track definition: its two written forms, reading, validation and
// the content keys (checked with b3sum over the streams built here by hand).

#include "project_store/content_keys.h"
#include "project_store/track_definition.h"

#include "project_store/tests/hex_text.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace project_store {
namespace {

using language_protocol::AuthoredNote;
using language_protocol::AuthoredTrack;
using language_protocol::EngineRow;
using language_protocol::EngineScore;
using language_protocol::PhonePlan;
using language_protocol::PlannedPhone;

// The track, plan and score built here share the ids "voice-1", "n1" and "n1.0", so change them
// together. One note fills ticks 0 to 480 of a 960-tick extent. At 480 ticks per quarter and 120
// beats per minute that is half a second, which matches the phone length in small_plan(). The
// content key test spells the start of this track's JSON by hand, so schema, trackId and ppq are
// fixed there too.
AuthoredTrack small_track() {
    AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.trackId = "voice-1";
    track.ppq = 480;
    track.tempoMap = {{0, 120.0}};
    track.meterMap = {{0, 4, 4}};
    track.extent = {0, 960};
    track.languageRoute = {"vi"};
    AuthoredNote note;
    note.id = "n1";
    note.startTick = 0;
    note.endTick = 480;
    note.pitch = 60;
    note.lyric = "la";
    track.notes.push_back(note);
    return track;
}

// One phone, owned by note "n1", from 0 to 5000000 units of 100 ns, which is 0.5 s. The provenance
// has an empty bundleHash while full_definition() sets language_module_hash to "b3:00"; the
// content keys are expected to carry the definition's value, so the two need not agree.
PhonePlan small_plan() {
    PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.trackSchema = "velmora.track/v2";
    plan.trackId = "voice-1";
    PlannedPhone phone;
    phone.id = "n1.0";
    phone.ownerId = "n1";
    phone.phone = "a";
    phone.weight = 1.0;
    phone.start100ns = 0;
    phone.end100ns = 5000000;
    plan.phones.push_back(phone);
    plan.provenance = {.protocol = "velmora.language/v2",
                       .moduleId = "lang.vi",
                       .moduleVersion = "1.0.0",
                       .bundleHash = "",
                       .selectedLanguage = "vi",
                       .route = {"vi"}};
    return plan;
}

// Cuts the single phone of small_plan() into two rows that meet exactly: 0 to 2500000 and 2500000
// to 5000000. Validation demands this continuity, and one of its cases breaks it by moving the
// second row's start by a single unit.
EngineScore small_score() {
    EngineScore score;
    score.kind = "zephyron_sinsy_v1";
    score.protocol = "velmora.language/v2";
    score.trackId = "voice-1";
    for (int i = 0; i < 2; ++i) {
        EngineRow row;
        row.rowId = "r" + std::to_string(i);
        row.sourcePhoneId = "n1.0";
        row.segmentIndex = static_cast<std::uint32_t>(i);
        row.start100ns = 2500000 * i;
        row.end100ns = 2500000 * (i + 1);
        row.phoneme = "a";
        row.noteId = "n1";
        row.midi = 60;
        score.rows.push_back(row);
    }
    // Taken from the plan so that score and plan name the same module and route without repeating
    // the values.
    score.provenance = small_plan().provenance;
    return score;
}

// A policy that passes validation as it stands. The validation test blanks its label to get an
// invalid one, so the other values have to stay acceptable or that case would fail for a different
// reason.
language_protocol::PitchInfluencePolicy small_policy() {
    language_protocol::PitchInfluencePolicy policy;
    policy.id = "builtin";
    policy.version = "1";
    policy.label = "Built-in";
    policy.recommendedAmount = 0.5f;
    policy.compression = 0.25f;
    policy.envelope = {
        .attackMs = 40.0f, .releaseMs = 60.0f, .plateauMs = 20.0f, .easing = {0.0f, 0.0f, 0.58f, 1.0f}};
    policy.contours = {{.tone = 1, .points = {{0.0f, 0.0f}, {1.0f, -0.5f}}}};
    return policy;
}

// A definition with a value in every field, nested records included.
VocalTrackDefinition full_definition() {
    // The golden files and the hand-built byte streams of the content key test both depend on
    // these values. A changed value here means regenerating the first and rewriting the second.
    VocalTrackDefinition d;
    d.labels = "0 100 x";
    d.authored_track = small_track();
    d.phone_plan = small_plan();
    d.engine_score = small_score();
    // Names the phone of small_plan(). The negative offset, 25 microseconds early, makes the
    // signed value pass through both text forms and the engine score key.
    d.timing_edits = {{.phoneId = "n1.0", .boundaryOffset100ns = -250}};
    d.threads = 4;
    d.model_id = "miral";
    d.model_version = "2";
    d.runtime_id = "ort";
    d.runtime_version = "1.29";
    d.timing_provider = "cpu";
    d.pitch_seed = 7;
    d.pitch_influence_enabled = true;
    d.pitch_influence_amount = 0.58f;
    d.pitch_influence_policy = small_policy();
    d.vietnamese_tone_weight = 0.1f;
    d.pitch_expression = R"({"points":[]})";
    d.selected_f0_artifact = "f0abc";
    d.language_fallbacks = {"en"};
    d.language_module_id = "lang.vi";
    d.language_module_version = "1.0.0";
    d.language_module_hash = "b3:00";
    // The parameters go in unsorted on purpose of comparison: "style" before "nested", and "b"
    // before "a" inside it. The key payload expected further down has them sorted. The "lang.vi"
    // entry matches language_module_id and so enters the keys, while "zeta.fx" does not.
    d.plugin_parameters["zeta.fx"]["mix"] = base::JsonValue{nlohmann::json(0.5)};
    d.plugin_parameters["lang.vi"]["style"] = base::JsonValue{nlohmann::json("soft")};
    d.plugin_parameters["lang.vi"]["nested"] =
        base::JsonValue{nlohmann::json::parse(R"({"b":[1,null,{"c":true}],"a":2})")};
    d.plugin_layers = {{"zeta.fx", true}, {"other", false}};
    d.plugin_layers_explicit = true;
    d.gain = 0.8f;
    d.pan = -0.25f;
    d.mute = false;
    d.solo = true;
    return d;
}

// Uses EXPECT because ASSERT cannot return out of a function with a result. A failed write is
// recorded and yields an empty string, so the caller's own comparison still runs and fails as
// well.
std::string pretty(const VocalTrackDefinition& d) {
    auto text = write_track_definition_pretty(d);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// Besides testing the compact layout, this text stands in for equality of whole definitions: tests
// compare two definitions by comparing what they write.
std::string compact(const VocalTrackDefinition& d) {
    auto text = write_track_definition_compact(d);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(TrackDefinitionText, GoldenTextsInBothLayouts) {
    const VocalTrackDefinition d = full_definition();
    EXPECT_EQ(pretty(d),
              test_support::read_file(VELMORA_SOURCE_DIR
                                      "/libs/project_store/tests/data/track_definition_pretty.ron"));
    // The writer ends at the closing parenthesis, so the newline that the stored compact text ends
    // with is added here. The pretty text above is compared without one.
    EXPECT_EQ(compact(d) + "\n",
              test_support::read_file(VELMORA_SOURCE_DIR
                                      "/libs/project_store/tests/data/track_definition_compact.ron"));
}

TEST(TrackDefinitionText, EveryKeyIsAlwaysWritten) {
    VocalTrackDefinition d;
    // The default thread count comes from default_workers() and may differ between machines. A
    // fixed number keeps the expected text below the same everywhere.
    d.threads = 3;
    const std::string text = compact(d);
    EXPECT_EQ(
        text,
        "(schema:\"velmora.track/v2\",labels:\"\",authored_track:None,phone_plan:None,engine_score:None,"
        "timing_edits:[],model_path:\"MODELS/MIRAL\",threads:3,provider:\"cpu\",model_id:None,"
        "model_version:None,runtime_id:None,runtime_version:None,timing_provider:None,"
        "pitch_provider:None,melspec_provider:None,vocoder_provider:None,pitch_seed:0,"
        "pitch_influence_enabled:false,pitch_influence_amount:0.0,pitch_influence_policy:None,"
        "vietnamese_tone_weight:0.0,vietnamese_tone_shape:(compression:1.0,attack_ms:80.0,"
        "release_ms:120.0,plateau_ms:80.0,easing:(0.0,0.0,0.58,1.0)),pitch_expression:None,"
        "selected_f0_artifact:None,language:\"vi\",language_fallbacks:[],language_module_id:None,"
        "language_module_version:None,language_module_hash:None,plugin_parameters:{},plugin_layers:[],"
        "plugin_layers_explicit:false,gain:1.0,pan:0.0,mute:false,solo:false)");
    // The pretty form puts every field on a line of its own, in order.
    const std::string laid_out = pretty(d);
    // The order matters: the search below moves forward through the text, so a key listed too
    // early or too late is reported as missing.
    const char* keys[] = {"schema",
                          "labels",
                          "authored_track",
                          "phone_plan",
                          "engine_score",
                          "timing_edits",
                          "model_path",
                          "threads",
                          "provider",
                          "model_id",
                          "model_version",
                          "runtime_id",
                          "runtime_version",
                          "timing_provider",
                          "pitch_provider",
                          "melspec_provider",
                          "vocoder_provider",
                          "pitch_seed",
                          "pitch_influence_enabled",
                          "pitch_influence_amount",
                          "pitch_influence_policy",
                          "vietnamese_tone_weight",
                          "vietnamese_tone_shape",
                          "pitch_expression",
                          "selected_f0_artifact",
                          "language",
                          "language_fallbacks",
                          "language_module_id",
                          "language_module_version",
                          "language_module_hash",
                          "plugin_parameters",
                          "plugin_layers",
                          "plugin_layers_explicit",
                          "gain",
                          "pan",
                          "mute",
                          "solo"};
    // Each search starts just past the previous hit, which turns a presence check into an order
    // check. The newline and exactly two spaces match top-level fields; nested ones, such as
    // "easing" in the tone shape, are indented further. The colon keeps "language" from matching
    // "language_fallbacks".
    std::size_t at = 0;
    for (const char* key : keys) {
        const std::size_t found = laid_out.find(std::string("\n  ") + key + ": ", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found + 1;
    }
    EXPECT_TRUE(laid_out.starts_with("(\n  schema: "));
    EXPECT_TRUE(laid_out.ends_with("\n  solo: false,\n)"));
}

TEST(TrackDefinitionText, BothFormsReadBackExactly) {
    // The extreme values set next replace ordinary ones in the full definition, so nested records
    // and hard floats go through the same round trip. The value one step above 1.0 is about
    // 1.00000012, and text with too few digits would read back as 1.0.
    VocalTrackDefinition d = full_definition();
    // Floats that need every bit of their 32-bit value.
    d.gain = std::nextafter(1.0f, 2.0f);
    // The smallest negative float, about -1.4e-45. It collapses to zero if a writer or reader
    // drops denormals.
    d.pan = -std::numeric_limits<float>::denorm_min();
    d.vietnamese_tone_shape.easing[2] = 0.1f;
    d.pitch_influence_amount = 1.0f / 3.0f;
    for (const std::string& text : {pretty(d), compact(d)}) {
        auto back = read_track_definition(text);
        ASSERT_TRUE(back.has_value()) << back.error().text();
        // Equal text shows that the fields agree as written, but it cannot show rounding: if the
        // writer shortened a float, both sides would be shortened alike. The comparisons that
        // follow therefore look at the values themselves.
        EXPECT_EQ(compact(*back), compact(d));
        EXPECT_EQ(back->gain, d.gain);
        // The sign is checked apart from the magnitude, so a failure tells whether the minus sign
        // or the tiny value was lost.
        EXPECT_EQ(std::signbit(back->pan), true);
        EXPECT_EQ(back->pan, d.pan);
        EXPECT_EQ(back->pitch_influence_amount, d.pitch_influence_amount);
        EXPECT_EQ(back->authored_track, d.authored_track);
        EXPECT_EQ(back->phone_plan, d.phone_plan);
        EXPECT_EQ(back->engine_score, d.engine_score);
        EXPECT_EQ(back->pitch_influence_policy, d.pitch_influence_policy);
        EXPECT_EQ(back->plugin_parameters, d.plugin_parameters);
        EXPECT_EQ(back->plugin_layers, d.plugin_layers);
        EXPECT_EQ(back->vietnamese_tone_shape, d.vietnamese_tone_shape);
    }
}

TEST(TrackDefinitionText, ReadingFillsDefaultsSkipsUnknownKeysAndRefusesRepeats) {
    // An empty record is valid input, and absent fields take the defaults. For threads that is the
    // machine's worker count, which has to lie between 1 and 12.
    auto empty = read_track_definition("()");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->threads, default_workers());
    EXPECT_GE(empty->threads, 1u);
    EXPECT_LE(empty->threads, 12u);
    VocalTrackDefinition defaults;
    // Both sides take their thread count from the same machine, so the texts can be compared
    // without fixing it first.
    EXPECT_EQ(compact(*empty), compact(defaults));

    // One text for several tolerances: comments before and after the record, an optional struct
    // name, an unknown field whose nested value must be skipped whole, and a tone shape with one
    // field given.
    auto named = read_track_definition(
        "// stored by an older editor\n"
        "VocalTrackDefinition(future: [(a: 1, b: Some([1, 2])), ()], gain: 0.5, language: \"en\",\n"
        "  plugin_parameters: {\"p\": {\"k\": 1, \"k\": [true, ()]}}, vietnamese_tone_shape: (compression: "
        "0.5),\n"
        "  plugin_layers: [(package_id: \"x\")], model_id: Some(\"m\"), runtime_id: None)  /* end */");
    ASSERT_TRUE(named.has_value()) << named.error().text();
    EXPECT_EQ(named->gain, 0.5f);
    EXPECT_EQ(named->language, "en");
    EXPECT_EQ(named->threads, default_workers());
    EXPECT_EQ(named->model_id, "m");
    EXPECT_EQ(named->runtime_id, std::nullopt);
    // A layer without "enabled" counts as switched on. The package id has no such default, and
    // leaving it out is one of the refusals below.
    EXPECT_EQ(named->plugin_layers, (std::vector<PluginLayer>{{"x", true}}));
    // Defaults also apply inside a nested record: the text gives just the compression, and
    // attack_ms keeps its 80.
    EXPECT_EQ(named->vietnamese_tone_shape.attack_ms, 80.0f);
    // A key repeated inside a parameter map: the later value wins.
    EXPECT_EQ(named->plugin_parameters.at("p").at("k"),
              base::JsonValue(nlohmann::json::parse("[true, null]")));

    struct Case {
        const char* text;
        const char* message;
    };
    // A repeated field of the record is an error, unlike a repeated key in a parameter map. The
    // two number cases test the integer type: -1 for an unsigned count, and 4294967296, one more
    // than 32 bits hold. The tighter seed limit of 16777215 is tested on validate().
    const Case cases[] = {
        {"(gain: 1.0, gain: 2.0)", "Unexpected duplicate field named `gain` in `VocalTrackDefinition`"},
        {"TrackDefinition()", "Expected struct `VocalTrackDefinition` but found `TrackDefinition`"},
        {"() ()", "Non-whitespace trailing characters"},
        {"(plugin_layers: [(enabled: true)])",
         "Unexpected missing field named `package_id` in `PluginLayer`"},
        {"(threads: -1)", "Integer is out of bounds"},
        {"(pitch_seed: 4294967296)", "Integer is out of bounds"},
    };
    for (const Case& c : cases) {
        auto read = read_track_definition(c.text);
        // Stops the test when the text was accepted, because there is then no error to read in the
        // next line.
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
    }
    // Values nested past the reader's budget are refused.
    std::string deep =
        "(plugin_parameters: {\"p\": {\"k\": " + std::string(200, '[') + std::string(200, ']') + "}})";
    // The 200 opening brackets are all closed again, so the text is well formed and depth is the
    // one reason to refuse it.
    auto too_deep = read_track_definition(deep);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().message, "Nesting limit exceeded");
}

TEST(TrackDefinitionText, PrettyFormKeepsDeepValuesOnOneLine) {
    VocalTrackDefinition d;
    d.threads = 1;
    // Four nested lists, enough to cross the point where the layout stops breaking lines. The
    // number 1 gets its own line at ten spaces, while [2, [3]] beside it is written inline.
    d.plugin_parameters["p"]["k"] = base::JsonValue{nlohmann::json::parse(R"([[1, [2, [3]]]])")};
    const std::string text = pretty(d);
    // Depth 1 the record, 2 the outer map, 3 the inner map, 4 the array, 5 its
    // first element; deeper lists stay on one line.
    EXPECT_NE(text.find("  plugin_parameters: {\n    \"p\": {\n      \"k\": [\n        [\n          1,\n"
                        "          [2, [3]],\n        ],\n      ],\n    },\n  },\n"),
              std::string::npos)
        << text;
}

TEST(TrackDefinitionValidation, RulesInOrder) {
    // The default definition needs just an engine score to pass. Each case starts from a copy of
    // this one, so a refusal comes from the change the case makes.
    VocalTrackDefinition valid;
    valid.engine_score = small_score();
    ASSERT_TRUE(valid.validate().has_value()) << valid.validate().error().message();

    // NaN compares false with everything, so a range rule written as "below 0 or above 1" would
    // let it through. The NaN cases guard against that.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::string tone =
        "Vietnamese tone attack, release, plateau, and easing must be finite and in range";
    struct Case {
        const char* name;
        std::function<void(VocalTrackDefinition&)> change;
        std::string message; // empty: passes
    };
    // Cases with several faults at once pin the order of the rules, since one message is returned:
    // seed before amount and score, amount before weight, tone shape before policy. Limits are
    // tried on both sides, such as 2000 and 2000.01 for the attack, and are inclusive.
    const std::vector<Case> cases = {
        {"seed at limit", [](auto& d) { d.pitch_seed = 16777215; }, ""},
        {"seed past limit first of all",
         [&](auto& d) {
             // One above the limit, with a bad amount and a missing score added. The seed message
             // has to win over both.
             d.pitch_seed = 16777216;
             d.pitch_influence_amount = nan;
             d.engine_score.reset();
         },
         "pitch seed 16777216 exceeds 16777215"},
        {"amount -0", [](auto& d) { d.pitch_influence_amount = -0.0f; }, ""},
        {"amount 1", [](auto& d) { d.pitch_influence_amount = 1.0f; }, ""},
        {"amount NaN", [&](auto& d) { d.pitch_influence_amount = nan; },
         "pitch_influence_amount must be between 0 and 1"},
        {"amount inf", [&](auto& d) { d.pitch_influence_amount = inf; },
         "pitch_influence_amount must be between 0 and 1"},
        {"amount just above 1", [](auto& d) { d.pitch_influence_amount = std::nextafter(1.0f, 2.0f); },
         "pitch_influence_amount must be between 0 and 1"},
        {"amount before weight",
         [](auto& d) {
             d.pitch_influence_amount = -1.0f;
             d.vietnamese_tone_weight = 2.0f;
         },
         "pitch_influence_amount must be between 0 and 1"},
        {"weight", [](auto& d) { d.vietnamese_tone_weight = 1.5f; },
         "vietnamese_tone_weight must be between 0 and 1"},
        {"attack 2000", [](auto& d) { d.vietnamese_tone_shape.attack_ms = 2000.0f; }, ""},
        {"attack 2000.01", [](auto& d) { d.vietnamese_tone_shape.attack_ms = 2000.01f; }, tone},
        {"compression 1.5", [](auto& d) { d.vietnamese_tone_shape.compression = 1.5f; }, tone},
        {"plateau negative", [](auto& d) { d.vietnamese_tone_shape.plateau_ms = -1.0f; }, tone},
        {"easing NaN", [&](auto& d) { d.vietnamese_tone_shape.easing[3] = nan; }, tone},
        {"tone before policy",
         [](auto& d) {
             d.vietnamese_tone_shape.release_ms = inf;
             d.pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
         },
         tone},
        {"valid policy", [](auto& d) { d.pitch_influence_policy = small_policy(); }, ""},
        {"broken policy while switched off",
         [](auto& d) {
             // The label holds nothing but a space and a tab, which makes the policy invalid. It
             // is refused although influence is off, so a stored policy must be valid whatever the
             // switch says.
             d.pitch_influence_enabled = false;
             d.pitch_influence_policy = small_policy();
             d.pitch_influence_policy->label = " \t";
         },
         "invalid pitch influence policy"},
        {"no engine score", [](auto& d) { d.engine_score.reset(); }, "v2 vocal track has no engine score"},
        {"broken engine score", [](auto& d) { d.engine_score->rows[1].start100ns += 1; },
         "engine rows are not continuous at 1"},
        {"empty engine score", [](auto& d) { d.engine_score->rows.clear(); }, "engine score is empty"},
        {"older schema without score",
         [](auto& d) {
             // The demand for an engine score is tied to the "velmora.track/v2" schema; with the
             // v1 schema a missing score passes.
             d.schema = "velmora.track/v1";
             d.engine_score.reset();
         },
         ""},
        {"empty schema with broken score",
         [](auto& d) {
             // With an empty schema the score is not merely optional. Its rows are cleared here,
             // which v2 refuses, and the definition still passes.
             d.schema = "";
             d.engine_score->rows.clear();
         },
         ""},
        {"schema in another case",
         [](auto& d) {
             // The capital V makes this a different schema: the comparison is exact, so the v2
             // rule does not apply and the missing score is accepted.
             d.schema = "Velmora.track/v2";
             d.engine_score.reset();
         },
         ""},
    };
    for (const Case& c : cases) {
        VocalTrackDefinition d = valid;
        c.change(d);
        auto checked = d.validate();
        if (c.message.empty()) {
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().message();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.name;
            // Compares the error value with one built from the bare rule text, then checks the
            // full message, which puts "invalid project data: " in front of it.
            EXPECT_EQ(checked.error(), StoreError::invalid(c.message)) << c.name;
            EXPECT_EQ(checked.error().message(), "invalid project data: " + c.message) << c.name;
        }
    }
    // The default definition carries the current schema and no score.
    EXPECT_EQ(VocalTrackDefinition{}.validate().error().text, "v2 vocal track has no engine score");
}

// Has no setup of its own and serves to give TEST_F a fixture. GoogleTest does not allow TEST and
// TEST_F in one suite, so the plain test further down uses the suite name ContentKeys.
class ContentKeyTest : public ::testing::Test {};

TEST_F(ContentKeyTest, ContentKeyHashesKindZeroAndBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the zero byte: the literal is 19 bytes long, 18 for the kind and one
    // separator. As a plain C string it would end before the separator and hash to something else.
    EXPECT_EQ(content_cache_key("preview_definition", ""), test_support::b3sum("preview_definition\0"s));
    EXPECT_EQ(content_cache_key("guest_file", "\x01\x00\xff"s),
              test_support::b3sum("guest_file\0\x01\x00\xff"s));
    // The byte vector and the text overload must agree on the same content. These bytes contain no
    // zero, so the plain literal reaches its full length.
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(content_cache_key("k", bytes), content_cache_key("k", "\x01\x02\x03"));
}

TEST_F(ContentKeyTest, ProvenanceKeysMatchTheirByteStreams) {
    using namespace std::string_literals;
    // Without a module: empty parts before their zero bytes, no fallbacks,
    // and both payload elements null.
    VocalTrackDefinition bare;
    // Parameters are present but no module id is set, so the payload expected below still has null
    // in their place.
    bare.plugin_parameters["lang.vi"]["x"] = base::JsonValue{nlohmann::json(1)};
    // Four zero bytes follow the protocol: its own, then one each for the empty module id, version
    // and hash. Keeping the separators of empty parts stops a value from sliding into its
    // neighbour's place.
    const std::string bare_plan_key = bare.phone_plan_cache_key();
    EXPECT_EQ(bare_plan_key,
              "phone_plan:" + test_support::b3sum("phone_plan\0velmora.language/v2\0\0\0\0vi\0[null,null]"s));
    // The score payload is the plan key with its prefix, the plan and the timing edits. Containing
    // the plan key makes the score key follow whatever changes the plan key.
    EXPECT_EQ(bare.engine_score_cache_key(),
              "engine_score:" + test_support::b3sum("engine_score\0velmora.language/v2\0\0\0\0vi\0[\""s +
                                                    bare_plan_key + "\",null,[]]"));

    // With a module, fallbacks, an authored track, the module's parameters, a
    // plan and a timing edit.
    VocalTrackDefinition d = full_definition();
    // The literal is split before "1.0.0" because a zero escape followed by the digit 1 would be
    // read as one octal escape, giving byte 1 instead of a separator and a digit. The fallback
    // "en" follows the language, with its own zero byte.
    const std::string identity = "velmora.language/v2\0lang.vi\0"s + "1.0.0\0b3:00\0vi\0en\0"s;
    const std::string plan_payload = "[" + base::to_json(*d.authored_track) +
                                     R"(,{"nested":{"a":2,"b":[1,null,{"c":true}]},"style":"soft"}])";
    const std::string plan_key =
        "phone_plan:" + test_support::b3sum("phone_plan\0"s + identity + plan_payload);
    EXPECT_EQ(d.phone_plan_cache_key(), plan_key);
    // Built from the independently computed plan_key and not from the method's result, so a wrong
    // plan key cannot cancel itself out here.
    const std::string score_payload = "[\"" + plan_key + "\"," +
                                      language_protocol::to_compact_json(*d.phone_plan) +
                                      R"(,[{"phoneId":"n1.0","boundaryOffset100ns":-250}]])";
    EXPECT_EQ(d.engine_score_cache_key(),
              "engine_score:" + test_support::b3sum("engine_score\0"s + identity + score_payload));
    // The authored track's JSON starts with its schema, in declaration order.
    EXPECT_TRUE(plan_payload.starts_with(R"([{"schema":"velmora.track/v2","trackId":"voice-1","ppq":480,)"))
        << plan_payload;
}

TEST(ContentKeys, WhichInputsMoveWhichKey) {
    const VocalTrackDefinition base_definition = full_definition();
    const std::string plan_key = base_definition.phone_plan_cache_key();
    const std::string score_key = base_definition.engine_score_cache_key();
    // 11 is the length of "phone_plan:" and 64 that of a 32-byte hash in hex. The score key below
    // has the 13 characters of "engine_score:" instead.
    EXPECT_TRUE(plan_key.starts_with("phone_plan:") && plan_key.size() == 11 + 64 &&
                store_test::is_lower_hex(plan_key.substr(11)));
    EXPECT_TRUE(score_key.starts_with("engine_score:") && score_key.size() == 13 + 64 &&
                store_test::is_lower_hex(score_key.substr(13)));

    // A case that changes the plan key must also change the score key, because the first is part
    // of the second. True followed by false is therefore not a possible pair.
    struct Case {
        const char* name;
        std::function<void(VocalTrackDefinition&)> change;
        bool plan_changes;
        bool score_changes;
    };
    // The cases that move neither key include sound settings, runtime choices and the engine score
    // itself. A new field that affects the plan or the score needs a case here with the matching
    // flags; otherwise a stale cached result could keep its key unnoticed.
    const std::vector<Case> cases = {
        {"gain", [](auto& d) { d.gain = 0.1f; }, false, false},
        {"pan", [](auto& d) { d.pan = 0.9f; }, false, false},
        {"model path", [](auto& d) { d.model_path = "elsewhere"; }, false, false},
        {"providers", [](auto& d) { d.pitch_provider = "cuda"; }, false, false},
        {"threads", [](auto& d) { d.threads = 11; }, false, false},
        {"pitch seed", [](auto& d) { d.pitch_seed = 99; }, false, false},
        {"plug-in layers", [](auto& d) { d.plugin_layers.clear(); }, false, false},
        {"another package's parameters", [](auto& d) { d.plugin_parameters["zeta.fx"]["mix"] = {}; }, false,
         false},
        {"engine score", [](auto& d) { d.engine_score.reset(); }, false, false},
        {"timing edit", [](auto& d) { d.timing_edits[0].boundaryOffset100ns = 1; }, false, true},
        {"phone plan", [](auto& d) { d.phone_plan->phones[0].weight = 0.5; }, false, true},
        {"module parameters", [](auto& d) { d.plugin_parameters["lang.vi"]["style"] = {}; }, true, true},
        {"authored track", [](auto& d) { d.authored_track->notes[0].lyric = "li"; }, true, true},
        {"language", [](auto& d) { d.language = "en"; }, true, true},
        {"fallback", [](auto& d) { d.language_fallbacks.push_back("fr"); }, true, true},
        {"module version", [](auto& d) { d.language_module_version = "1.0.1"; }, true, true},
        {"module hash absent", [](auto& d) { d.language_module_hash.reset(); }, true, true},
    };
    for (const Case& c : cases) {
        VocalTrackDefinition d = base_definition;
        c.change(d);
        // Comparing the inequality with the flag tests both directions: a key that should move and
        // does not fails, and so does one that moves without need.
        EXPECT_EQ(d.phone_plan_cache_key() != plan_key, c.plan_changes) << c.name;
        EXPECT_EQ(d.engine_score_cache_key() != score_key, c.score_changes) << c.name;
    }

    // Without a module id the module's parameters do not enter.
    VocalTrackDefinition no_module = base_definition;
    // The id is removed before the copy is made, so the two definitions differ in the module's
    // style parameter alone. Equal keys then show that parameters are found through the module id.
    no_module.language_module_id.reset();
    VocalTrackDefinition no_module_changed = no_module;
    no_module_changed.plugin_parameters["lang.vi"]["style"] = {};
    EXPECT_EQ(no_module.phone_plan_cache_key(), no_module_changed.phone_plan_cache_key());
}

} // namespace
} // namespace project_store
