/*
 * Computes a voice's phone timing, and on request its F0, by running the timing and pitch models
 * in this process. The job's document becomes a render source, whose engine score, phone plan and
 * authored track are parsed into one score; the timing model times that score, and the pitch step
 * needs both the plain and the timed one. Script layers then change the F0 in place before it is
 * checked. Cancellation is looked at between steps, not during a model run, and a failed step ends
 * the job with a message naming it.
 */
#include "editor/workers/jobs/in_memory_preview.h"
#include "editor/workers/jobs/score_job_frame.h"

#include "base/uninitialised_allocator.h"
#include "editor/project/vocal_render_source.h"
#include "editor/render_data/private_acoustic.h"
#include "editor/workers/jobs/guest_post_pitch.h"
#include "engine/hooks/post_pitch_settings.h"
#include "engine/onnx/pitch_model.h"
#include "engine/onnx/pitch_track.h"
#include "engine/onnx/single_stage_models.h"
#include "engine/onnx/thread_count.h"
#include "engine/output/render_observer.h"
#include "engine/score/score.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace editor::workers {

namespace onnx = engine::onnx;
namespace ps = project_store;

namespace {

// The step's message wrapped for the job.
IoResult in_memory_failed(std::string step) {
    return result::Failed{fmt::format("In-memory engine preview: {}", step)};
}

} // namespace

// Row names are tried before written forms, so a name that matches both ways resolves by the row
// name.
studio_protocol::InferenceProvider in_memory_provider(std::string_view name) {
    using studio_protocol::ProviderRow;
    if (const auto provider = studio_protocol::find_provider(&ProviderRow::name, name)) {
        return *provider;
    }
    // The OpenVINO devices are also taken as the engine's command line spells them.
    if (const auto provider = studio_protocol::find_provider(&ProviderRow::written_form, name);
        provider &&
        studio_protocol::provider_row(*provider).runtime == studio_protocol::RuntimeProvider::OpenVino) {
        return *provider;
    }
    // An unknown name runs on the CPU and does not fail the job. The written form of a provider
    // outside OpenVINO also lands here, because the condition above turns it down.
    return studio_protocol::InferenceProvider::Cpu;
}

onnx::LoadOptions in_memory_load_options(const ps::VocalTrackDefinition& definition,
                                         const project::VocalRenderSettings& settings,
                                         const std::optional<std::filesystem::path>& runtime_library) {
    onnx::LoadOptions options;
    // The post-pitch settings are those the engine child's preview reads.
    options.post_pitch =
        engine::hooks::post_pitch_settings(definition, engine::hooks::PostPitchReading::Render);
    options.ort_lib = runtime_library;
    options.threads = onnx::held_thread_count(settings.threads);
    options.pitch_seed = definition.pitch_seed;
    // The general provider stays on the CPU whatever the settings say; only timing and pitch
    // follow their own setting.
    options.provider = studio_protocol::InferenceProvider::Cpu;
    options.timing_provider = in_memory_provider(settings.timing_provider);
    options.pitch_provider = in_memory_provider(settings.pitch_provider);
    return options;
}

// Planning is kept apart from inference: this function builds the source, and in_memory_preview_of
// works on any source given to it. The source is borrowed by reference, so it must live until that
// call returns.
IoResult run_in_memory_preview(const job::InMemoryPreview& job, const JobContext& context) {
    // 1. The voice's render source.
    if (!job.document) {
        return in_memory_failed("plan in-memory score: no document");
    }
    auto source = project::vocal_render_source_with_settings(*job.document, job.channel, job.settings);
    if (!source) {
        return in_memory_failed(fmt::format("plan in-memory score: {}", source.error().text()));
    }
    return in_memory_preview_of(*source, job, context);
}

IoResult in_memory_preview_of(const project::VocalRenderSource& source, const job::InMemoryPreview& job,
                              const JobContext& context) {
    const ps::VocalTrackDefinition& definition = source.definition;
    if (auto unbound = project::unbound_voice_message(source.track_id, definition)) {
        return in_memory_failed(*unbound);
    }
    // 2. The parts of its definition the models need.
    if (!definition.engine_score) {
        return in_memory_failed("in-memory definition has no engine score");
    }
    if (!definition.phone_plan) {
        return in_memory_failed("in-memory definition has no phone plan");
    }
    if (!definition.authored_track) {
        return in_memory_failed("in-memory definition has no authored track");
    }
    // The dereferences from here on rest on the three checks above. This is a reference into the
    // source's definition, not a copy, and it is read again for the phone timing, the private
    // acoustic step and the layers' rows.
    const language_protocol::EngineScore& engine_score = *definition.engine_score;

    // 3-4.
    auto score = engine::score::Score::from_structured(engine_score, *definition.phone_plan,
                                                       *definition.authored_track);
    if (!score) {
        return in_memory_failed(fmt::format("parse in-memory score: {}", score.error().message()));
    }
    // One set of options serves the timing model, the pitch model and the pitch hooks, so all of
    // them see the same seed and post-pitch settings.
    const onnx::LoadOptions options = in_memory_load_options(definition, job.settings, job.runtime_library);
    const std::filesystem::path model_dir = definition.model_path;

    // 5-8. The timing model, its timed score and the label read back.
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    auto timing_model = onnx::TimingModel::load(model_dir, options);
    if (!timing_model) {
        return in_memory_failed(
            fmt::format("load in-memory timing model: {}", timing_model.error().message()));
    }
    auto timed = timing_model->infer(*score);
    if (!timed) {
        return in_memory_failed(fmt::format("run in-memory timing inference: {}", timed.error().message()));
    }
    // The phone timing, the private acoustic step and the layers' label texts are all taken from
    // this one label, which keeps their phones in step.
    auto lab = engine::score::score_to_lab(*timed);
    if (!lab) {
        return in_memory_failed(fmt::format("serialize in-memory timing: {}", lab.error().message()));
    }
    auto timing = render_data::EngineTimingTrack::from_lab(*lab, engine_score);
    if (!timing) {
        return in_memory_failed(fmt::format("decode in-memory timing: {}", timing.error()));
    }

    result::Preview out;
    out.track_id = source.track_id;
    out.timing = render_data::attach_private_acoustic(std::move(*timing), definition, engine_score, *lab);
    out.editor_generation = job.editor_generation;
    out.pitch = job.pitch;
    if (!job.pitch) {
        // A timing-only request ends here without loading the pitch model, and leaves the result's
        // F0 and handle unset.
        return out;
    }

    // 11. The selected F0: the post-pitch chain over the given raw F0, or
    // over the pitch model's prediction.
    base::FloatArray selected;
    if (job.handle) {
        auto hooked = onnx::apply_pitch_hooks(model_dir, options, *score, *timed, *job.handle);
        if (!hooked) {
            return in_memory_failed(fmt::format("apply in-memory pitch hooks: {}", hooked.error().message()));
        }
        selected = std::move(*hooked);
        // In both branches the returned handle is the raw F0 from before the post-pitch chain.
        // Passing it back in a later job therefore skips the pitch model and applies the chain
        // once, not on top of an already processed curve.
        out.handle = std::make_shared<const std::vector<float>>(*job.handle);
    } else {
        if (cancel_requested(context)) {
            return result::Cancelled{};
        }
        auto pitch_model = onnx::PitchModel::load_with(model_dir, options);
        if (!pitch_model) {
            return in_memory_failed(
                fmt::format("load in-memory pitch model: {}", pitch_model.error().message()));
        }
        engine::output::NoopObserver quiet;
        auto predicted = pitch_model->infer_with_observer(*score, *timed, quiet);
        if (!predicted) {
            return in_memory_failed(
                fmt::format("run in-memory pitch inference: {}", predicted.error().message()));
        }
        auto chosen = pitch_model->select_f0(*score, *timed, *predicted);
        if (!chosen) {
            return in_memory_failed(fmt::format("select in-memory F0: {}", chosen.error().message()));
        }
        selected = std::move(*chosen);
        // The move has to follow select_f0, which still reads the prediction.
        out.handle = std::make_shared<const std::vector<float>>(std::move(*predicted));
    }

    // 12-13. The voice's script layers, then the check.
    if (cancel_requested(context)) {
        // The branch with a given handle has no cancel check of its own, so this is its only one
        // between timing and the script layers.
        return result::Cancelled{};
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(out.timing.phones.size());
    for (const render_data::EnginePhoneTiming& phone : out.timing.phones) {
        spans.emplace_back(phone.start, phone.end);
    }
    // Spans and label texts come from the same label, and the layers also need as many engine
    // rows. With 3 spans, 3 texts and 2 rows no context can be built: the F0 stays as it was and
    // the call still succeeds, so a mismatch shows up as layers without effect, not as an error.
    if (auto ran =
            apply_guest_post_pitch(definition, spans, timing_label_texts(*lab), engine_score.rows, selected);
        !ran) {
        return in_memory_failed(fmt::format("apply guest post-pitch: {}", ran.error()));
    }
    // The check comes after the layers because they write into this buffer; run earlier, it would
    // miss whatever values a script leaves there.
    auto f0 = render_data::RenderedF0::from_hz(std::move(selected));
    if (!f0) {
        return in_memory_failed(fmt::format("validate in-memory F0: {}", f0.error()));
    }
    out.f0 = std::move(*f0);
    return out;
}

} // namespace editor::workers
