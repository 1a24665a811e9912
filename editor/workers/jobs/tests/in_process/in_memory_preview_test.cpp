// The in-process preview on the tiny voice, checked against the engine
// child's preview of the same voice: the same runtime, models and inputs
// run in another process.
#include "editor/workers/jobs/in_memory_preview.h"

#include "editor/workers/jobs/engine_preview.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/onnx/thread_count.h"
#include "engine/studio/section_loading.h"
#include "project_store/project_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
namespace onnx = engine::onnx;
namespace ps = project_store;

// Builds a job that carries the world's score itself, copied into a shared const document, so
// changing world.score afterwards does not reach a job already made. The handle is left unset, so
// a pitch preview from this job has to run the pitch model. Tests change single fields on the
// returned job.
job::InMemoryPreview in_memory_job(const testing::StemBakeWorld& world, bool pitch) {
    job::InMemoryPreview job;
    job.channel = 0;
    job.pitch = pitch;
    job.settings = project::VocalRenderSettings::cpu(1);
    job.runtime_library = fs::path(VELMORA_ORT_LIBRARY);
    job.document = std::make_shared<const score::ScoreDocument>(world.score);
    // An arbitrary value that the timing test reads back from the result, to show that the job's
    // generation is passed through.
    job.editor_generation = 11;
    return job;
}

// The reference job: the same score, CPU settings and runtime library as in_memory_job. It also
// names the workspace, where the pitch test later looks up the cached prediction.
job::EnginePreview engine_job(const testing::StemBakeWorld& world, bool pitch) {
    job::EnginePreview job;
    job.pitch = pitch;
    job.workspace_path = world.workspace;
    job.settings = project::VocalRenderSettings::cpu(1);
    job.runtime_library = fs::path(VELMORA_ORT_LIBRARY);
    job.document = std::make_shared<const score::ScoreDocument>(world.score);
    return job;
}

// Takes the result by value so that the preview can be moved out of it. A failed or cancelled job
// is recorded as a non-fatal failure and an empty Preview is returned, so the calling test goes
// on; callers must therefore assert that f0 and handle are present before they read through them.
result::Preview preview_result(IoResult result) {
    if (const std::string* message = failure_message(result)) {
        ADD_FAILURE() << *message;
    }
    auto* preview = std::get_if<result::Preview>(&result);
    EXPECT_NE(preview, nullptr) << "result kind " << result.index();
    return preview ? std::move(*preview) : result::Preview{};
}

// Reduces phones to their start and end, the part both previews must agree on, as pairs that
// compare with == in order.
std::vector<std::pair<std::int64_t, std::int64_t>>
spans(const std::vector<render_data::EnginePhoneTiming>& phones) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const render_data::EnginePhoneTiming& phone : phones) {
        out.emplace_back(phone.start, phone.end);
    }
    return out;
}

std::string failure_of(const IoResult& result) {
    const std::string* message = failure_message(result);
    return message ? *message : "<no failure>";
}

// Runs the in-process job first and checks it alone, then runs the engine child as the reference
// for the timings. A timing preview must leave all the pitch fields unset.
TEST(InMemoryPreview, ATimingPreviewIsTheEnginesTimingWithNothingOfTheEngine) {
    testing::StemBakeWorld world(1);
    const result::Preview timing =
        preview_result(run_in_memory_preview(in_memory_job(world, false), world.job.context));
    EXPECT_EQ(timing.track_id, "voice-1");
    EXPECT_FALSE(timing.pitch);
    EXPECT_FALSE(timing.f0.has_value());
    EXPECT_FALSE(timing.handle);
    EXPECT_TRUE(timing.log.empty());
    EXPECT_FALSE(timing.engine.has_value());
    EXPECT_EQ(timing.editor_generation, 11u);
    // Has to be checked before run_engine_preview below, which is given the same job context and
    // could fill the slot.
    EXPECT_FALSE(world.job.slot.child.has_value()); // no engine child
    EXPECT_TRUE(world.job.drain().empty());

    const result::Preview engine =
        preview_result(run_engine_preview(engine_job(world, false), world.job.context));
    // Two empty lists would compare equal, so the reference must hold phones before the comparison
    // means anything.
    ASSERT_FALSE(engine.timing.phones.empty());
    EXPECT_EQ(spans(timing.timing.phones), spans(engine.timing.phones));
    EXPECT_EQ(spans(timing.timing.acoustic), spans(engine.timing.acoustic));
}

// Two values are followed here: f0 is the selected curve, and handle is the raw model prediction,
// which a later job can be given in place of running the pitch model.
TEST(InMemoryPreview, APitchPreviewHandsBackTheRawPredictionWhichSkipsThePitchModelLater) {
    testing::StemBakeWorld world(1);
    const result::Preview pitch =
        preview_result(run_in_memory_preview(in_memory_job(world, true), world.job.context));
    EXPECT_TRUE(pitch.pitch);
    ASSERT_TRUE(pitch.f0.has_value());
    ASSERT_TRUE(pitch.handle);

    // The engine child's pitch preview stores its raw prediction and its
    // selected F0: the in-process ones are the same.
    const result::Preview engine =
        preview_result(run_engine_preview(engine_job(world, true), world.job.context));
    ASSERT_TRUE(engine.f0.has_value());
    // Compared value for value with no tolerance, so any difference in inputs, settings or runtime
    // between the two paths shows up here.
    EXPECT_EQ(pitch.f0->values, engine.f0->values);
    {
        auto store = ps::ProjectStore::open(world.workspace).value();
        // The row with the highest rowid is taken, so if the cache holds several predictions for
        // the track, the latest inserted is the one compared.
        const std::string predicted_id = project::test::sql_line(
            world.workspace, "SELECT artifact_id FROM track_cache WHERE track_id = 'voice-1' AND stage = "
                             "'predicted_f0' ORDER BY rowid DESC LIMIT 1");
        // The handle must match the stored prediction, not the selected F0. If it held the
        // selected curve, a later preview would apply the post-pitch steps a second time.
        EXPECT_EQ(*pitch.handle, store.decode_f32_cache(predicted_id).value());
    }

    // With p.bin gone, a preview given the handle still succeeds and hands
    // back what it was given; one without it cannot load the pitch model.
    fs::rename(world.voice / "p.bin", world.voice / "p.bin.away");
    job::InMemoryPreview again = in_memory_job(world, true);
    again.handle = pitch.handle;
    const result::Preview reused = preview_result(run_in_memory_preview(again, world.job.context));
    ASSERT_TRUE(reused.f0.has_value());
    EXPECT_EQ(reused.f0->values, pitch.f0->values);
    ASSERT_TRUE(reused.handle);
    EXPECT_EQ(*reused.handle, *pitch.handle);
    // The counterpart of the reused run: the same job without the handle fails, which shows that
    // the model was really out of reach and that the success above came from the handle.
    const IoResult missing = run_in_memory_preview(in_memory_job(world, true), world.job.context);
    EXPECT_TRUE(failure_of(missing).starts_with("In-memory engine preview: load in-memory pitch model: "))
        << failure_of(missing);
}

// The preview reads a voice's post-pitch settings as the engine child's
// preview does: the tone bends with their shape where no pitch-influence
// policy replaces them, the clamped amount where one does.
TEST(InMemoryPreview, PostPitchSettingsAreReadAsTheEngineReadsThem) {
    // Two of the cases capture this by reference, so it has to outlive the loop that calls them.
    const language_protocol::PitchInfluencePolicy policy{.id = "vendor.vi", .version = "2"};
    // One way of filling a default definition; name labels the failure through SCOPED_TRACE.
    struct Case {
        const char* name;
        std::function<void(ps::VocalTrackDefinition&)> set;
    };
    const Case cases[] = {
        {"tone bends",
         [](ps::VocalTrackDefinition& d) {
             d.vietnamese_tone_weight = 0.4f;
             d.vietnamese_tone_shape.attack_ms = 30.0f;
         }},
        {"influence on",
         [&](ps::VocalTrackDefinition& d) {
             d.pitch_influence_policy = policy;
             d.pitch_influence_enabled = true;
             // Beyond the upper limit on purpose, so that the comparison also covers the clamp:
             // the provider test below sees 1.5 come out as 1.0.
             d.pitch_influence_amount = 1.5f;
             d.vietnamese_tone_weight = 0.4f;
         }},
        {"influence off",
         [&](ps::VocalTrackDefinition& d) {
             d.pitch_influence_policy = policy;
             d.vietnamese_tone_weight = 0.4f;
         }},
        {"expression, parameters and layers",
         [](ps::VocalTrackDefinition& d) {
             d.pitch_expression = "[]";
             d.plugin_parameters["a"]["depth"] = base::JsonValue{nlohmann::json(2.5)};
             d.plugin_layers = {{"a", true}};
         }},
    };
    const project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ps::VocalTrackDefinition definition;
        c.set(definition);
        // The engine's own reading of the definition is the expected value. Only post_pitch is
        // compared.
        const auto engine = engine::studio::load_options(definition);
        ASSERT_TRUE(engine) << engine.error().message;
        EXPECT_TRUE(in_memory_load_options(definition, settings, std::nullopt).post_pitch ==
                    engine->post_pitch);
    }
    // Equality alone would also hold if both readers dropped the tone settings, so the first case
    // is checked against its actual values too. This relies on the tone bends case staying first
    // in the table.
    ps::VocalTrackDefinition toned;
    cases[0].set(toned);
    const onnx::LoadOptions options = in_memory_load_options(toned, settings, std::nullopt);
    EXPECT_EQ(options.post_pitch.vietnamese_tone_weight, 0.4f);
    EXPECT_EQ(options.post_pitch.vietnamese_tone_shape, toned.vietnamese_tone_shape);
}

// A pitch expression that does not read fails the pitch preview, whether the
// pitch model runs or a handle stands in for it.
TEST(InMemoryPreview, APitchExpressionThatDoesNotReadFailsThePitchPreview) {
    testing::StemBakeWorld world(1);
    job::InMemoryPreview job = in_memory_job(world, true);
    // The source is planned from a good score and the expression spoiled afterwards, so planning
    // succeeds and the failure comes from the pitch step.
    auto source = project::vocal_render_source_with_settings(world.score, 0, job.settings);
    ASSERT_TRUE(source) << source.error().text();
    source->definition.pitch_expression = "{not json";
    // The parser's own message is used as the expected ending, so the test does not repeat its
    // wording.
    const std::string reason = engine::hooks::PitchExpressionPlan::parse("{not json").error().message();
    EXPECT_EQ(failure_of(in_memory_preview_of(*source, job, world.job.context)),
              "In-memory engine preview: load in-memory pitch model: " + reason);
    // With a handle the model is not loaded, so the same bad expression is met later, when the
    // hooks are applied: the reason stays the same and only the step named before it changes.
    job.handle = std::make_shared<const std::vector<float>>(3, 440.0f);
    EXPECT_EQ(failure_of(in_memory_preview_of(*source, job, world.job.context)),
              "In-memory engine preview: apply in-memory pitch hooks: " + reason);
}

// Covers the name lookup first, then how the settings become load options, and last a whole
// preview with names that match no provider.
TEST(InMemoryPreview, ProviderNamesAndUnknownOnesRunOnTheCpu) {
    struct Case {
        const char* name;
        studio_protocol::InferenceProvider provider;
    };
    // Names match exactly, including case: the OpenVINO devices are accepted with a hyphen or an
    // underscore, while near misses such as migraph-x, CUDA or a bare openvino fall back to the
    // CPU without an error.
    const Case cases[] = {
        {"cuda", studio_protocol::InferenceProvider::Cuda},
        {"rocm", studio_protocol::InferenceProvider::Rocm},
        {"migraphx", studio_protocol::InferenceProvider::MigraphX},
        {"openvino-cpu", studio_protocol::InferenceProvider::OpenVinoCpu},
        {"openvino_cpu", studio_protocol::InferenceProvider::OpenVinoCpu},
        {"openvino-gpu", studio_protocol::InferenceProvider::OpenVinoGpu},
        {"openvino_gpu", studio_protocol::InferenceProvider::OpenVinoGpu},
        {"openvino-npu", studio_protocol::InferenceProvider::OpenVinoNpu},
        {"openvino_npu", studio_protocol::InferenceProvider::OpenVinoNpu},
        {"openvino-auto", studio_protocol::InferenceProvider::OpenVinoAuto},
        {"openvino_auto", studio_protocol::InferenceProvider::OpenVinoAuto},
        {"cpu", studio_protocol::InferenceProvider::Cpu},
        {"migraph-x", studio_protocol::InferenceProvider::Cpu},
        {"CUDA", studio_protocol::InferenceProvider::Cpu},
        {"openvino", studio_protocol::InferenceProvider::Cpu},
        {"", studio_protocol::InferenceProvider::Cpu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_memory_provider(c.name), c.provider) << c.name;
    }

    // Only the timing and pitch stages take the settings' providers.
    ps::VocalTrackDefinition definition;
    definition.pitch_seed = 7;
    definition.pitch_influence_enabled = true;
    definition.pitch_influence_amount = 1.5f;
    // A default-constructed policy still counts as present, which is enough for the influence
    // amount to be used.
    definition.pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
    project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(0);
    settings.timing_provider = "openvino_gpu";
    settings.pitch_provider = "rocm";
    settings.melspec_provider = "cuda";
    settings.vocoder_provider = "cuda";
    const onnx::LoadOptions options = in_memory_load_options(definition, settings, std::nullopt);
    EXPECT_EQ(options.provider, studio_protocol::InferenceProvider::Cpu);
    EXPECT_EQ(options.timing_provider, studio_protocol::InferenceProvider::OpenVinoGpu);
    EXPECT_EQ(options.pitch_provider, studio_protocol::InferenceProvider::Rocm);
    EXPECT_EQ(options.melspec_provider, std::nullopt);
    EXPECT_EQ(options.vocoder_provider, std::nullopt);
    // The settings were built with 0, which is raised to one thread; together with the check
    // below, the count is held between 1 and the usable processors.
    EXPECT_EQ(options.threads, 1u);
    // A count beyond the processors (100000 crashed the runtime's pool) is
    // held to them.
    settings.threads = 100000;
    EXPECT_EQ(in_memory_load_options(definition, settings, std::nullopt).threads, onnx::usable_processors());
    EXPECT_EQ(options.pitch_seed, 7u);
    // The amount of 1.5 is clamped to 1.0.
    EXPECT_EQ(options.post_pitch.pitch_influence_amount, 1.0f);
    // Switching the influence off drops the amount altogether, even though the policy and the 1.5
    // are still in the definition.
    definition.pitch_influence_enabled = false;
    EXPECT_EQ(in_memory_load_options(definition, settings, std::nullopt).post_pitch.pitch_influence_amount,
              std::nullopt);

    // A name that is no provider renders as the CPU does.
    testing::StemBakeWorld world(1);
    const result::Preview cpu =
        preview_result(run_in_memory_preview(in_memory_job(world, true), world.job.context));
    job::InMemoryPreview unknown = in_memory_job(world, true);
    // Both stages a preview runs get an unknown name, each a different one, so the timing and the
    // pitch fallback are both exercised.
    unknown.settings.timing_provider = "quantum";
    unknown.settings.pitch_provider = "migraph-x";
    const result::Preview other = preview_result(run_in_memory_preview(unknown, world.job.context));
    EXPECT_EQ(spans(other.timing.phones), spans(cpu.timing.phones));
    ASSERT_TRUE(other.f0 && cpu.f0);
    EXPECT_EQ(other.f0->values, cpu.f0->values);
}

// The steps follow the order in which a job can end: missing parts, a score that cannot be
// planned, a missing timing model. The cancelled run comes last because the raised level stays set
// in the shared context.
TEST(InMemoryPreview, MissingPartsAndStoppedJobsEndBeforeAnyModel) {
    testing::StemBakeWorld world(1);
    const job::InMemoryPreview job = in_memory_job(world, true);
    auto built = project::vocal_render_source_with_settings(world.score, 0, job.settings);
    ASSERT_TRUE(built) << built.error().text();
    struct Case {
        const char* name;
        std::function<void(ps::VocalTrackDefinition&)> change;
        const char* message;
    };
    // The last case removes two parts at once and so fixes the order of the checks: the phone plan
    // is reported before the authored track.
    const Case cases[] = {
        {"no phone plan", [](auto& d) { d.phone_plan.reset(); },
         "In-memory engine preview: in-memory definition has no phone plan"},
        {"no engine score", [](auto& d) { d.engine_score.reset(); },
         "In-memory engine preview: in-memory definition has no engine score"},
        {"no authored track", [](auto& d) { d.authored_track.reset(); },
         "In-memory engine preview: in-memory definition has no authored track"},
        {"neither plan nor track", [](auto& d) { d.phone_plan.reset(), d.authored_track.reset(); },
         "In-memory engine preview: in-memory definition has no phone plan"},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so a part removed by one is back for the next.
        project::VocalRenderSource source = *built;
        c.change(source.definition);
        EXPECT_EQ(failure_of(in_memory_preview_of(source, job, world.job.context)), c.message) << c.name;
    }

    // This goes through run_in_memory_preview because planning happens there, before
    // in_memory_preview_of is given a source. The score is copied first, so the world keeps its
    // own.
    job::InMemoryPreview unplannable = job;
    score::ScoreDocument document = world.score;
    document.casts[0].language_plugin_id = "lang.vi.absent";
    unplannable.document = std::make_shared<const score::ScoreDocument>(std::move(document));
    EXPECT_EQ(
        failure_of(run_in_memory_preview(unplannable, world.job.context)),
        "In-memory engine preview: plan in-memory score: language planning error: language module missing: "
        "lang.vi.absent");

    // A model folder without a timing model.
    fs::remove(world.voice / "t.bin");
    const IoResult no_timing = run_in_memory_preview(job, world.job.context);
    EXPECT_TRUE(failure_of(no_timing).starts_with("In-memory engine preview: load in-memory timing model: "))
        << failure_of(no_timing);

    // A raised cancel level stops the job before it loads a model.
    world.job.cancel_level = 1;
    // The timing model is already gone, so a job that tried to load it would end as a failure;
    // Cancelled shows that the level is looked at first.
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_in_memory_preview(job, world.job.context)));
}

} // namespace
} // namespace editor::workers
