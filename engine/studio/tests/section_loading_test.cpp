// Model sections as a definition names and loads them: the identity key
// against b3sum, the provider texts, the load options a definition stands
// for, and loads of each section from copies of the tiny voice that hold
// only what that section may read.
#include "engine/onnx/thread_count.h"
#include "engine/studio/section_loading.h"
#include "engine/studio/tests/studio_kit.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;
using project_store::VocalTrackDefinition;

class SectionLoading : public StudioKit {};

// A NUL follows each part, the last one too, so neighbouring parts cannot run together: "ab", "c"
// becomes ab NUL c NUL, while "a", "bc" becomes a NUL bc NUL. An empty part still leaves its NUL,
// which keeps the parts after it in their places.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += part;
        out.push_back('\0');
    }
    return out;
}

// The expected digests come from the b3sum tool over bytes spelled out by hand, so the layout of
// the key is pinned from outside the code that builds it. A change to the order, number or text of
// the parts fails here.
TEST_F(SectionLoading, IdentityKeyIsTheDigestOfItsTenParts) {
    test_support::require_tool("b3sum");
    const VocalTrackDefinition base = one_note();
    const std::string path = base.model_path;
    // The expected parts below spell the thread count as a literal 1, so a changed fixture default
    // stops the test here and does not surface as puzzling digest mismatches.
    ASSERT_EQ(base.threads, 1u);

    VocalTrackDefinition seeded = base;
    seeded.pitch_seed = 7;
    VocalTrackDefinition tuned = base;
    tuned.threads = 0;
    tuned.runtime_id = "ort";
    tuned.runtime_version = "1.29.0";
    tuned.melspec_provider = "cuda";
    tuned.vocoder_provider = ""; // present, if empty: the stored text counts

    struct Case {
        const char* name;
        const VocalTrackDefinition& definition;
        ModelSection section;
        std::string parts;
    };
    // Places six to ten hold the stored thread count, the runtime id and version, the section's
    // provider and the pitch seed. The provider is the section's own text where the definition has
    // one, otherwise the general one: tuned gives cuda for Acoustic, base gives cpu for Timing.
    // The seed is filled in for Pitch, where 0 is written as "0", and stays empty for the other
    // sections.
    const Case cases[] = {
        {"timing", base, ModelSection::Timing,
         joined({"model_section", "0.1.0-beta.3", "timing", path, "F", "1", "", "", "cpu", ""})},
        {"pitch carries the seed", seeded, ModelSection::Pitch,
         joined({"model_section", "0.1.0-beta.3", "pitch", path, "F", "1", "", "", "cpu", "7"})},
        {"timing ignores the seed", seeded, ModelSection::Timing,
         joined({"model_section", "0.1.0-beta.3", "timing", path, "F", "1", "", "", "cpu", ""})},
        {"acoustic: own provider, threads as stored, runtime", tuned, ModelSection::Acoustic,
         joined({"model_section", "0.1.0-beta.3", "acoustic", path, "F", "0", "ort", "1.29.0", "cuda", ""})},
        {"vocoder: an empty own provider", tuned, ModelSection::Vocoder,
         joined({"model_section", "0.1.0-beta.3", "vocoder", path, "F", "0", "ort", "1.29.0", "", ""})},
        {"pitch seed 0", base, ModelSection::Pitch,
         joined({"model_section", "0.1.0-beta.3", "pitch", path, "F", "1", "", "", "cpu", "0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(section_identity(c.definition, "F", c.section), test_support::b3sum(c.parts));
    }
    // Threads 0 and 1 load alike but do not share.
    VocalTrackDefinition zero = base;
    zero.threads = 0;
    EXPECT_NE(section_identity(zero, "F", ModelSection::Timing),
              section_identity(base, "F", ModelSection::Timing));
}

// A stored thread count above the processors this process may use: the
// sessions get as many threads as there are processors (100000 crashed the
// server, 1000 froze it), while the section's identity keeps the stored
// count, as the stage keys do.
TEST_F(SectionLoading, ThreadsAboveTheProcessorsAreHeldForTheLoadOnly) {
    test_support::require_tool("b3sum");
    VocalTrackDefinition many = one_note();
    many.threads = 100000;
    auto options = load_options(many);
    ASSERT_TRUE(options) << options.error().message;
    // The limit depends on the machine running the test, so it is compared with the function's
    // answer and not with a fixed number.
    EXPECT_EQ(options->threads, onnx::usable_processors());
    EXPECT_EQ(section_identity(many, "F", ModelSection::Timing),
              test_support::b3sum(joined({"model_section", "0.1.0-beta.3", "timing", many.model_path, "F",
                                          "100000", "", "", "cpu", ""})));
    for (const ModelSection section : {ModelSection::Timing, ModelSection::Pitch}) {
        auto handle = load_section_handle(many, section);
        ASSERT_TRUE(handle) << handle.error().message;
        // The handle is a variant whose alternatives stand in the order of the ModelSection
        // values, so its index tells which kind was loaded. Reordering one without the other
        // breaks this check.
        EXPECT_EQ(handle->index(), static_cast<std::size_t>(section));
    }
}

TEST_F(SectionLoading, ProviderTextsAreExact) {
    const std::pair<const char*, InferenceProvider> accepted[] = {
        {"cpu", InferenceProvider::Cpu},
        {"cuda", InferenceProvider::Cuda},
        {"rocm", InferenceProvider::Rocm},
        {"migraphx", InferenceProvider::MigraphX},
        {"openvino_cpu", InferenceProvider::OpenVinoCpu},
        {"openvino_gpu", InferenceProvider::OpenVinoGpu},
        {"openvino_npu", InferenceProvider::OpenVinoNpu},
        {"openvino_auto", InferenceProvider::OpenVinoAuto},
    };
    for (const auto& [text, provider] : accepted) {
        EXPECT_EQ(parse_provider(text), provider) << text;
    }
    // The whole text must match: case counts, blanks are not trimmed, a hyphen does not pass for
    // an underscore, and the empty text does not stand for a default provider.
    for (const char* text : {"CPU", "openvino-cpu", "migraph-x", " cpu", "cpu ", "", "Cuda"}) {
        SCOPED_TRACE(text);
        auto refused = parse_provider(text);
        ASSERT_FALSE(refused);
        // The last field is retryable, false because the same text would be refused again. The
        // text is quoted as given, so an empty one shows up as two backquotes in a row.
        EXPECT_EQ(refused.error(), (StudioFailure{FailureCode::InvalidProject,
                                                  fmt::format("unknown provider `{}`", text), false}));
    }
}

TEST_F(SectionLoading, LoadOptionsFollowTheDefinition) {
    language_protocol::PitchInfluencePolicy policy;
    policy.id = "policy";
    const VocalTrackDefinition base = one_note();

    VocalTrackDefinition mixed = base;
    // These values must change on the way: threads 0 comes out as 1 and the tone weight 1.5 as
    // 1.0. Timing alone gets a provider of its own, so the other three have to fall back to the
    // general cpu.
    mixed.threads = 0;
    mixed.timing_provider = "cuda";
    mixed.pitch_expression = "{\"version\":1}";
    mixed.plugin_layers = {{"some.package", false}};
    mixed.plugin_parameters["some.package"]["depth"] = base::JsonValue(0.5);
    mixed.vietnamese_tone_weight = 1.5f;
    auto options = load_options(mixed);
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->threads, 1u);
    EXPECT_EQ(options->provider, InferenceProvider::Cpu);
    EXPECT_EQ(options->timing_provider, InferenceProvider::Cuda);
    EXPECT_EQ(options->pitch_provider, InferenceProvider::Cpu);
    EXPECT_EQ(options->melspec_provider, InferenceProvider::Cpu);
    EXPECT_EQ(options->vocoder_provider, InferenceProvider::Cpu);
    EXPECT_EQ(options->post_pitch.vietnamese_tone_weight, 1.0f); // clamped
    // Without a policy both influence fields stay empty, and the tone weight above is kept.
    EXPECT_FALSE(options->post_pitch.pitch_influence_amount || options->post_pitch.pitch_influence_policy);
    EXPECT_EQ(options->post_pitch.pitch_expression, mixed.pitch_expression);
    EXPECT_EQ(options->post_pitch.plugin_layers, mixed.plugin_layers);
    EXPECT_EQ(options->post_pitch.plugin_parameters, mixed.plugin_parameters);
    // pitch_seed stays empty although the definition holds a seed, so the seed does not travel in
    // these options. PitchSectionsAreAlwaysSeeded checks its effect through real loads.
    EXPECT_FALSE(options->ort_lib || options->openvino_cache_dir || options->pitch_seed);
    EXPECT_TRUE(options->load_timing_model);

    // A policy turns the tone bends off, whether the influence is on or not.
    for (bool enabled : {true, false}) {
        VocalTrackDefinition influenced = base;
        influenced.threads = 3;
        influenced.pitch_influence_policy = policy;
        influenced.pitch_influence_enabled = enabled;
        // The amount 1.5 is held to 1.0 when the influence is enabled and left out when it is not,
        // while the policy is passed on both times. The weight 0.4 is within range and is dropped
        // only because a policy is present.
        influenced.pitch_influence_amount = 1.5f;
        influenced.vietnamese_tone_weight = 0.4f;
        auto o = load_options(influenced);
        ASSERT_TRUE(o);
        // Three threads survive where the process may use at least three processors; with two
        // usable processors the expected count is 2.
        EXPECT_EQ(o->threads, std::min(3u, onnx::usable_processors()));
        EXPECT_EQ(o->post_pitch.pitch_influence_amount, enabled ? std::optional<float>(1.0f) : std::nullopt);
        ASSERT_TRUE(o->post_pitch.pitch_influence_policy);
        EXPECT_EQ(o->post_pitch.pitch_influence_policy->id, "policy");
        EXPECT_FALSE(o->post_pitch.vietnamese_tone_weight);
    }
    VocalTrackDefinition not_a_number = base;
    not_a_number.vietnamese_tone_weight = NAN;
    // The limit that turns 1.5 into 1.0 lets NaN through unchanged. NaN is unequal to itself, so
    // isnan has to do the check where an equality test would fail.
    EXPECT_TRUE(std::isnan(*load_options(not_a_number)->post_pitch.vietnamese_tone_weight));

    // The general provider is read first, then timing, pitch, melspec, vocoder.
    VocalTrackDefinition bad = base;
    // Two wrong texts at once reveal the order, as the one read first supplies the error: GPU
    // hides TPU, and once the general provider is valid, TPU for timing hides NPU for the vocoder.
    bad.provider = "GPU";
    bad.timing_provider = "TPU";
    EXPECT_EQ(load_options(bad).error().message, "unknown provider `GPU`");
    bad.provider = "cpu";
    bad.vocoder_provider = "NPU";
    EXPECT_EQ(load_options(bad).error().message, "unknown provider `TPU`");
}

// A bundle copy holding info.toml and one model loads that model's section
// and no other: every load reads only its own file.
TEST_F(SectionLoading, EachSectionOpensOnlyItsOwnModel) {
    const std::pair<ModelSection, const char*> sections[] = {{ModelSection::Timing, "t.bin"},
                                                             {ModelSection::Pitch, "p.bin"},
                                                             {ModelSection::Acoustic, "s.bin"},
                                                             {ModelSection::Vocoder, "v.bin"}};
    // The names used in load errors. They differ from the identity key's texts in one place: the
    // Acoustic section is "acoustic" in the key but "melspec" in the message.
    const std::pair<ModelSection, const char*> labels[] = {{ModelSection::Timing, "timing"},
                                                           {ModelSection::Pitch, "pitch"},
                                                           {ModelSection::Acoustic, "melspec"},
                                                           {ModelSection::Vocoder, "vocoder"}};
    for (const auto& [kept, file] : sections) {
        SCOPED_TRACE(file);
        const std::filesystem::path bundle = dir_ / (std::string("only-") + file);
        std::filesystem::create_directories(bundle);
        // info.toml goes into every bundle because a load needs it whatever the section; the last
        // part of this test shows a vocoder load failing without it.
        std::filesystem::copy_file(voice_ / "info.toml", bundle / "info.toml");
        std::filesystem::copy_file(voice_ / file, bundle / file);
        VocalTrackDefinition definition = one_note();
        definition.model_path = bundle.string();
        // Each of the four bundles is tried with all four sections. Of the sixteen loads, the four
        // where section equals kept must succeed, and the other twelve must name the model they
        // were asked for.
        for (const auto& [section, label] : labels) {
            auto handle = load_section_handle(definition, section);
            if (section == kept) {
                ASSERT_TRUE(handle) << handle.error().message;
                EXPECT_EQ(handle->index(), static_cast<std::size_t>(section));
            } else {
                ASSERT_FALSE(handle);
                EXPECT_EQ(handle.error().code, FailureCode::Engine);
                EXPECT_TRUE(handle.error().message.starts_with(fmt::format("failed to load {} model", label)))
                    << handle.error().message;
            }
        }
    }
    auto timing = load_section_handle(one_note(), ModelSection::Timing);
    ASSERT_TRUE(timing);
    // The timing section carries the singer's key range beside its model, here 48 to 84.
    EXPECT_EQ(std::get<TimingSection>(*timing).range.bottom_key, 48);
    EXPECT_EQ(std::get<TimingSection>(*timing).range.top_key, 84);

    // This has to come last: the bundles above copy this info.toml, and the timing load before it
    // needs the file too. The vocoder is used to show that the metadata is read for sections other
    // than Timing as well.
    std::filesystem::remove(voice_ / "info.toml");
    auto no_range = load_section_handle(one_note(), ModelSection::Vocoder);
    ASSERT_FALSE(no_range);
    EXPECT_EQ(no_range.error().code, FailureCode::Engine);
    EXPECT_TRUE(no_range.error().message.starts_with(
        fmt::format("invalid singer metadata: read `{}`", (voice_ / "info.toml").string())))
        << no_range.error().message;
}

TEST_F(SectionLoading, ProviderFailuresComeBeforeOrFromTheLoad) {
    // Misspelt providers fail before any model opens: the bundle is not there.
    for (const char* text : {"CPU", "openvino-cpu"}) {
        VocalTrackDefinition definition = one_note();
        definition.model_path = (dir_ / "nowhere").string();
        definition.provider = text;
        for (ModelSection section : {ModelSection::Timing, ModelSection::Pitch}) {
            auto failed = load_section_handle(definition, section);
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().message, fmt::format("unknown provider `{}`", text));
        }
    }
    // Accelerators cannot register on this CPU-only runtime: the load fails.
    for (const char* text : {"cuda", "rocm", "migraphx", "openvino_gpu"}) {
        SCOPED_TRACE(text);
        VocalTrackDefinition definition = one_note();
        definition.timing_provider = text;
        auto failed = load_section_handle(definition, ModelSection::Timing);
        ASSERT_FALSE(failed);
        // These texts are valid, so parsing lets them pass and the refusal comes from opening the
        // model. That is why the code is Engine and the message names the model, unlike the
        // unknown provider error above.
        EXPECT_EQ(failed.error().code, FailureCode::Engine);
        EXPECT_FALSE(failed.error().retryable);
        EXPECT_TRUE(failed.error().message.starts_with("failed to load timing model"))
            << failed.error().message;
        // The other sections use the general provider and load.
        EXPECT_TRUE(load_section_handle(definition, ModelSection::Acoustic));
    }
}

TEST_F(SectionLoading, PitchSectionsAreAlwaysSeeded) {
    const VocalTrackDefinition definition = one_note(); // seed 0
    const score::Score score = *score_for_definition(definition);
    std::vector<std::vector<float>> tracks;
    // The section is loaded anew for each pass. Using one handle twice would not show that a fresh
    // load starts from the same seed, which is what makes a render repeatable after an unload.
    for (int fresh = 0; fresh < 2; ++fresh) {
        auto handle = load_section_handle(definition, ModelSection::Pitch);
        ASSERT_TRUE(handle) << handle.error().message;
        output::NoopObserver observer;
        auto track = std::get<onnx::PitchModel>(*handle).infer_with_observer(score, score, observer);
        ASSERT_TRUE(track) << track.error().message();
        tracks.push_back(std::move(*track));
    }
    // Asserted before the memcmp, which takes its length from the first track and would read past
    // the end of a shorter second one.
    ASSERT_EQ(tracks[0].size(), tracks[1].size());
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as different, so
    // the two tracks must agree to the bit.
    EXPECT_EQ(std::memcmp(tracks[0].data(), tracks[1].data(), tracks[0].size() * sizeof(float)), 0);
}

} // namespace
} // namespace engine::studio
