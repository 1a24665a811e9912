/*
 * Checks how a chain is resolved from settings, what a run reports and does to the F0, how
 * parameters are shortened to text, and how a definition becomes a cache key. The resolution cases
 * share one table, in which each entry edits a fresh Chain and names the expected steps or the
 * expected error. The run tests change a buffer of F0 values in place and compare it afterwards.
 * Expected key hashes are computed from literal JSON, so a change of parameter names, their order
 * or the number format shows up.
 */
#include "engine/hooks/chain.h"

#include "engine/hooks/pitch_influence.h"
#include "engine/hooks/tests/phrase_fixture.h"
#include "engine/hooks/vietnamese_tone.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace engine::hooks {
namespace {

using language_protocol::PitchInfluencePolicy;
using project_store::VietnameseToneShape;
using test::PhraseFixture;

// A policy that passes the resolution's check; a test spoils one field of its copy to get an
// invalid one.
PitchInfluencePolicy valid_policy() {
    PitchInfluencePolicy p{.id = "vendor.vi", .version = "2", .label = "Vietnamese", .compression = 0.5f};
    p.envelope.easing = {0.0f, 0.0f, 0.58f, 1.0f};
    p.contours.push_back({.tone = 1, .points = {{0.0f, 0.0f}, {1.0f, 1.0f}}});
    return p;
}

// Gives the ids in running order, so one comparison covers both which steps exist and their
// sequence.
std::vector<std::string> step_ids(const PluginRuntime& runtime) {
    std::vector<std::string> ids;
    for (const auto& step : runtime.steps()) {
        // id() returns a string_view, which converts to std::string only explicitly; emplace_back
        // does that and stores a copy.
        ids.emplace_back(step->id());
    }
    return ids;
}

// The settings of a resolution and the pitch-expression plan it is given.
struct Chain {
    PostPitchSettings settings;
    // Not owned: the plan has to be alive when the chain is resolved. Null means no expression
    // step.
    const PitchExpressionPlan* plan = nullptr;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PluginRuntime, Resolve) {
    const PitchInfluencePolicy policy = valid_policy();
    PitchInfluencePolicy broken = valid_policy();
    broken.label = "  ";
    const PitchExpressionPlan empty_plan{PitchExpressionPlan::Authored{}};
    const std::vector<std::string> none;
    const std::vector<std::string> all = {"vendor-pitch-influence", "vietnamese-tonal", "pitch-expression"};

    struct Case {
        const char* name;
        std::function<void(Chain&)> set;
        std::vector<std::string> steps; // when resolved
        const char* error = nullptr;    // otherwise
    };
    const char* amount_error = "invalid timing: pitch influence amount must be between 0 and 1";
    const char* weight_error = "invalid timing: Vietnamese tone weight must be between 0 and 1";
    const char* shape_error =
        "invalid timing: Vietnamese tone shape has invalid attack, release, plateau, or easing";
    const std::vector<Case> cases = {
        {"nothing", [](Chain&) {}, none},
        {"all three, in order",
         [&](Chain& s) {
             s.plan = &empty_plan;
             s.settings.vietnamese_tone_weight = 1.0f;
             s.settings.pitch_influence_policy = policy;
             s.settings.pitch_influence_amount = 0.5f;
         },
         all},
        {"policy with amount 0",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             s.settings.pitch_influence_amount = 0.0f;
         },
         none},
        {"policy with the hook off", [&](Chain& s) { s.settings.pitch_influence_policy = policy; }, none},
        {"policy with amount NaN",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             // A NaN amount counts as switched off, not as an error, unlike a NaN tone weight,
             // which is refused further down.
             s.settings.pitch_influence_amount = kNaN;
         },
         none},
        {"policy with amount at epsilon",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             // The lower bound is exclusive: an amount equal to kF0Epsilon is still too small to
             // add a step.
             s.settings.pitch_influence_amount = kF0Epsilon;
         },
         none},
        {"amount without policy", [&](Chain& s) { s.settings.pitch_influence_amount = 5.0f; }, none},
        {"amount exactly 1",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             // The upper bound is inclusive: 1 adds the step, while 1.5 in the next case is
             // refused.
             s.settings.pitch_influence_amount = 1.0f;
         },
         {"vendor-pitch-influence"}},
        {"amount 1.5",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             // The resolution does not clamp. A render's reading would have turned 1.5 into 1
             // before this point.
             s.settings.pitch_influence_amount = 1.5f;
         },
         {},
         amount_error},
        {"amount infinite",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             s.settings.pitch_influence_amount = kInf;
         },
         {},
         amount_error},
        {"invalid policy",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = broken;
             s.settings.pitch_influence_amount = 0.5f;
         },
         {},
         "invalid timing: invalid pitch influence policy"},
        {"no tone weight: the shape is not checked",
         [](Chain& s) { s.settings.vietnamese_tone_shape.attack_ms = 2500.0f; }, none},
        {"tone weight 0 still checks the shape",
         [](Chain& s) {
             // A weight of zero still counts as present, so the shape is checked although no step
             // would be added. The attack of 2500 is above the accepted 2000; the case before,
             // with no weight at all, lets the same value pass.
             s.settings.vietnamese_tone_weight = 0.0f;
             s.settings.vietnamese_tone_shape.attack_ms = 2500.0f;
         },
         {},
         shape_error},
        {"tone weight 0 adds no step", [](Chain& s) { s.settings.vietnamese_tone_weight = 0.0f; }, none},
        {"tone shape at its limits",
         [](Chain& s) {
             s.settings.vietnamese_tone_weight = 1.0f;
             // The times sit on the ends of their range and the easing on 0 and 1. Negative zero
             // compares equal to zero, so it passes a lower bound of 0, while the release of -1
             // below is refused.
             s.settings.vietnamese_tone_shape = {.compression = 0.0f,
                                                 .attack_ms = 2000.0f,
                                                 .release_ms = -0.0f,
                                                 .plateau_ms = 2000.0f,
                                                 .easing = {0.0f, 1.0f, 1.0f, 0.0f}};
         },
         {"vietnamese-tonal"}},
        {"tone weight 2", [](Chain& s) { s.settings.vietnamese_tone_weight = 2.0f; }, {}, weight_error},
        {"tone weight negative",
         [](Chain& s) { s.settings.vietnamese_tone_weight = -0.1f; },
         {},
         weight_error},
        {"tone weight NaN", [](Chain& s) { s.settings.vietnamese_tone_weight = kNaN; }, {}, weight_error},
        {"easing above 1",
         [](Chain& s) {
             s.settings.vietnamese_tone_weight = 1.0f;
             s.settings.vietnamese_tone_shape.easing[2] = 1.01f;
         },
         {},
         shape_error},
        {"compression NaN",
         [](Chain& s) {
             s.settings.vietnamese_tone_weight = 1.0f;
             // Comparisons of NaN with a bound are false, so a check that only refuses values
             // below or above the range would let it through.
             s.settings.vietnamese_tone_shape.compression = kNaN;
         },
         {},
         shape_error},
        {"negative release",
         [](Chain& s) {
             s.settings.vietnamese_tone_weight = 1.0f;
             s.settings.vietnamese_tone_shape.release_ms = -1.0f;
         },
         {},
         shape_error},
        {"pitch expression without notes", [&](Chain& s) { s.plan = &empty_plan; }, {"pitch-expression"}},
        {"amount is checked before the tone weight",
         [&](Chain& s) {
             s.settings.pitch_influence_policy = policy;
             // Both values are out of range, so the message shows which check came first.
             s.settings.pitch_influence_amount = 2.0f;
             s.settings.vietnamese_tone_weight = 2.0f;
         },
         {},
         amount_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Chain for each case keeps one case's settings out of the next.
        Chain chain;
        c.set(chain);
        auto runtime = PluginRuntime::resolve(chain.settings, chain.plan);
        if (c.error != nullptr) {
            // Guards the error() call below, which is undefined on an expected that holds a value.
            // A failure here also ends the whole test, leaving the later cases unrun.
            ASSERT_FALSE(runtime.has_value());
            EXPECT_EQ(runtime.error().message(), c.error);
        } else {
            ASSERT_TRUE(runtime.has_value()) << runtime.error().message();
            EXPECT_EQ(step_ids(*runtime), c.steps);
        }
    }
}

TEST(PluginRuntime, ResolvedStepsKeepTheirSettings) {
    const PitchInfluencePolicy policy = valid_policy();
    // The amount and the weight differ, so a swap of the two would show. Both are exact in binary,
    // so comparing them with equality is sound.
    PostPitchSettings settings{.pitch_influence_amount = 0.75f,
                               .pitch_influence_policy = policy,
                               .vietnamese_tone_weight = 0.25f,
                               .vietnamese_tone_shape = {.compression = 0.5f},
                               .plugin_layers = {{{"a", true}, {"b", false}, {"c", true}}}};
    auto runtime = PluginRuntime::resolve(settings, nullptr);
    ASSERT_TRUE(runtime);
    ASSERT_EQ(runtime->steps().size(), 2u); // layers add no step
    // A cast to a reference throws std::bad_cast when the step has another type, so this checks
    // the sequence too.
    const auto& influence = dynamic_cast<const PitchInfluencePlugin&>(*runtime->steps()[0]);
    EXPECT_EQ(influence.policy(), policy);
    EXPECT_EQ(influence.amount(), 0.75f);
    const auto& tone = dynamic_cast<const VietnameseTonePlugin&>(*runtime->steps()[1]);
    EXPECT_EQ(tone.shape(), (VietnameseToneShape{.compression = 0.5f}));
    EXPECT_EQ(tone.weight(), 0.25f);
}

// The cases trace one rule: a string over 48 bytes is cut to at most 45 plus "..." and then
// quoted. Otherwise, a value whose JSON is over 48 bytes is cut as JSON, which loses its closing
// quote or bracket. Keys come out sorted.
TEST(CompactParams, Texts) {
    using nlohmann::json;
    // 47 letters and two quotes make 49 bytes of JSON, so the cut keeps the opening quote and 44
    // letters, 45 bytes in all, before the dots.
    const std::string letters47(47, 'a');
    // 49 bytes are over the limit before quoting, so 45 letters stay and the closing quote is
    // kept.
    const std::string text49 = std::string(49, 'b');
    // 44 ASCII letters and a two-byte character would be cut inside it at 45.
    const std::string accented = std::string(44, 'c') + "\xc3\xa9" + "dddd";
    struct Case {
        const char* name;
        CacheConfig params;
        std::string expected;
    };
    // In the array case, thirty 7s are 61 bytes as JSON; the first 45 are the bracket and 22 times
    // "7,".
    const std::vector<Case> cases = {
        {"empty", {}, "{}"},
        {"scalars in key order",
         {{"z", json(nullptr)}, {"b", json(true)}, {"a", json(0.5)}, {"n", json(-3)}, {"f", json(false)}},
         "a=0.5, b=true, f=false, n=-3, z=null"},
        {"short string and containers",
         {{"s", json("x\"y")}, {"l", json::array({1.0, "two"})}, {"o", json{{"k", 1}}}},
         R"(l=[1.0,"two"], o={"k":1}, s="x\"y")"},
        {"string of 49 bytes", {{"s", json(text49)}}, "s=\"" + std::string(45, 'b') + "...\""},
        {"string of 47 letters: its 49-byte JSON cut",
         {{"s", json(letters47)}},
         "s=\"" + std::string(44, 'a') + "..."},
        {"string of 48 bytes is too long once quoted",
         {{"s", json(std::string(48, 'e'))}},
         "s=\"" + std::string(44, 'e') + "..."},
        {"long array",
         {{"l", json(std::vector<int>(30, 7))}},
         "l=[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,..."},
        {"cut moves back before a multi-byte character",
         {{"s", json(accented)}},
         "s=\"" + std::string(44, 'c') + "...\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact_params(c.params), c.expected) << c.name;
    }
}

TEST(PluginRuntime, RunReportsEachStepInOrder) {
    // Two tone labels of 5 frames with note frames, and an authored plan.
    PhraseFixture phrase;
    phrase.add_label(5, 200.0f, "xx-1!1[/B:0!-60^1/F:@VIE|1");
    phrase.add_label(5, 200.0f, "xx-2!1[/B:0!60^1/F:@VIE|1");
    // Each frame names n1, the one note of the plan below, so the expression step finds its note
    // on all ten frames.
    phrase.frame_notes = std::vector<std::optional<std::string>>(10, std::string("n1"));
    auto plan =
        PitchExpressionPlan::parse(R"({"notes": [{"note_id": "n1", "start_cents": 10, "end_cents": 10}]})");
    ASSERT_TRUE(plan);
    const PostPitchSettings settings{
        .vietnamese_tone_weight = 1.0f,
        .vietnamese_tone_shape = {.attack_ms = 0.0f, .release_ms = 0.0f, .plateau_ms = 0.0f}};
    auto runtime = PluginRuntime::resolve(settings, &*plan);
    ASSERT_TRUE(runtime);
    std::vector<float> f0(10, 200.0f);
    auto reports = runtime->run_post_pitch(phrase.inputs(), f0);
    ASSERT_TRUE(reports) << reports.error().message();
    ASSERT_EQ(reports->size(), 2u);
    const PluginReport& tone = (*reports)[0];
    EXPECT_EQ(tone.id, "vietnamese-tonal");
    EXPECT_EQ(tone.kind, "native");
    EXPECT_EQ(tone.name, "vietnamese-tonal");
    EXPECT_EQ(tone.order, 30);
    EXPECT_EQ(tone.version, "1.0.0");
    EXPECT_EQ(tone.configuration, runtime->steps()[0]->configuration());
    EXPECT_EQ(tone.affected_frames, 10u);
    EXPECT_GE(tone.elapsed_ms, 0.0);
    const PluginReport& expression = (*reports)[1];
    EXPECT_EQ(expression.id, "pitch-expression");
    EXPECT_EQ(expression.order, 40);
    EXPECT_EQ(expression.configuration, "authored-notes=1");
    EXPECT_EQ(expression.affected_frames, 10u);

    // The same steps run one by one give the same F0.
    std::vector<float> by_hand(10, 200.0f);
    // Both steps share by_hand, so the second works on the first one's output, as in the chain.
    // Swapping the two calls would no longer mirror the run.
    ASSERT_TRUE(
        VietnameseTonePlugin(settings.vietnamese_tone_shape, 1.0f).post_pitch(phrase.inputs(), by_hand));
    ASSERT_TRUE(PitchExpressionPlugin(*plan).post_pitch(phrase.inputs(), by_hand));
    EXPECT_EQ(f0, by_hand);
}

TEST(PluginRuntime, FailingStepEndsTheRunAndEarlierChangesStay) {
    PhraseFixture phrase; // a plain label score: no note frames
    phrase.add_label(5, 200.0f, "xx-1!1[/B:0!-60^1/F:@VIE|1");
    phrase.add_label(5, 200.0f, "xx-2!1[/B:0!60^1/F:@VIE|1");
    const PitchExpressionPlan plan{PitchExpressionPlan::Authored{}};
    auto runtime = PluginRuntime::resolve(
        {.vietnamese_tone_weight = 1.0f,
         .vietnamese_tone_shape = {.attack_ms = 0.0f, .release_ms = 0.0f, .plateau_ms = 0.0f}},
        &plan);
    ASSERT_TRUE(runtime);
    std::vector<float> f0(10, 200.0f);
    // The run works in the caller's buffer and undoes nothing on failure. A caller that needs the
    // original F0 after an error has to keep its own copy.
    auto reports = runtime->run_post_pitch(phrase.inputs(), f0);
    ASSERT_FALSE(reports);
    EXPECT_EQ(reports.error().message(),
              "invalid timing: authored pitch expression requires structured note-frame metadata");
    EXPECT_NE(f0, std::vector<float>(10, 200.0f)); // the tone step's work stays
}

TEST(PluginRuntime, EmptyChainLeavesTheF0) {
    auto runtime = PluginRuntime::resolve({}, nullptr);
    ASSERT_TRUE(runtime);
    PhraseFixture phrase;
    // The phrase has no labels while the F0 has two values. With no step to look at either, the
    // run still succeeds and its report list is empty.
    std::vector<float> f0 = {1.0f, 200.0f};
    auto reports = runtime->run_post_pitch(phrase.inputs(), f0);
    ASSERT_TRUE(reports);
    EXPECT_TRUE(reports->empty());
    EXPECT_EQ(f0, (std::vector<float>{1.0f, 200.0f}));
}

// One definition is edited step by step, so each check depends on the edits before it and the
// blocks cannot be reordered freely.
TEST(PostPitchCacheKey, FromDefinition) {
    project_store::VocalTrackDefinition definition;
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), ""); // no steps

    definition.vietnamese_tone_weight = 1.0f;
    definition.pitch_influence_enabled = true;
    definition.pitch_influence_amount = 0.5f;
    definition.pitch_influence_policy = valid_policy();
    definition.pitch_expression = R"({"notes": [{"note_id": "n1"}, {"note_id": "n2"}]})";
    // A part of the key is the step's id, its version and a hash of its parameters as JSON with
    // sorted keys and no spaces. The policy's own version 2 therefore counts through the hash, not
    // after the "@".
    const std::string influence =
        "vendor-pitch-influence@1.0.0:" +
        test_support::b3sum(R"({"amount":0.5,"policyId":"vendor.vi","policyVersion":"2"})");
    const std::string tone =
        "vietnamese-tonal@1.0.0:" +
        test_support::b3sum(R"({"attackMs":80.0,"compression":1.0,"easing":[0.0,0.0,0.5799999833106995,1.0],)"
                            R"("plateauMs":80.0,"releaseMs":120.0,"weight":1.0})");
    const std::string expression =
        "pitch-expression@1.0.0:" + test_support::b3sum(R"({"plan":"authored:2"})");
    // The tone part is present although a policy is set: the key's reading keeps the tone
    // settings, while a render's reading would drop them for the policy.
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), influence + "|" + tone + "|" + expression);

    // The policy counts only when pitch influence is switched on.
    definition.pitch_influence_enabled = false;
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), tone + "|" + expression);

    // A pitch expression that does not read fails the key with the reader's
    // error, as it fails the render (the empty text too): a key without its
    // step would find what was stored for the chain without it.
    for (const char* text : {"{not json", "", R"({"notes": [{"note_id": "n1"}, {"note_id": "n1"}]})"}) {
        SCOPED_TRACE(text);
        definition.pitch_expression = text;
        const auto refused = post_pitch_cache_key_from_definition(definition);
        ASSERT_FALSE(refused);
        // Parsing the same text supplies the expected message, so the reader's wording is not
        // repeated here. The third text is refused for naming n1 twice.
        EXPECT_EQ(refused.error().message(), PitchExpressionPlan::parse(text).error().message());
    }
    // Needed before the next checks, as the last refused text would otherwise keep failing the
    // key.
    definition.pitch_expression.reset();
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), tone);

    // Layers change nothing in the key.
    definition.plugin_layers = {{"a", true}, {"b", false}};
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), tone);

    // A chain that does not resolve has the empty key.
    definition.vietnamese_tone_weight = 2.0f;
    // The key's reading does not clamp, so 2.0 reaches the resolution and is refused. That refusal
    // becomes an empty key, the same value as for a chain without steps, whereas an unreadable
    // expression is passed on as an error.
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), "");
    definition.vietnamese_tone_weight = 0.0f;
    definition.vietnamese_tone_shape.plateau_ms = 2001.0f;
    EXPECT_EQ(post_pitch_cache_key_from_definition(definition), "");
}

} // namespace
} // namespace engine::hooks
