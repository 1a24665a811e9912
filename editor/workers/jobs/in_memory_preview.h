// The timing and pitch preview of one voice computed in the editor's own
// process: the timing model and, for a pitch preview, the pitch model and its
// post-pitch chain, run on ONNX Runtime loaded here. No project file is read
// or written and the engine child is not touched. A pitch preview hands back
// its raw predicted F0 so that the next one can skip the pitch model.
#pragma once

#include "editor/project/vocal_render_settings.h"
#include "editor/project/vocal_render_source.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"
#include "engine/onnx/load_options.h"

#include "project_store/track_definition.h"
#include "studio_protocol/inference_provider.h"

#include <string_view>

namespace editor::workers {

// A provider name of the settings: "cuda", "rocm", "migraphx" and the
// OpenVINO devices spelled with "-" or "_" ("openvino-gpu", "openvino_gpu");
// any other text means the CPU.
studio_protocol::InferenceProvider in_memory_provider(std::string_view name);

// What the models load with: the definition's post-pitch settings read as
// the engine's render reads them (pitch influence or the tone bends, the
// pitch expression, the plug-in settings), its seed, the runtime library, at
// least one worker, the CPU as the general provider and the timing and pitch
// stages on the settings' providers.
engine::onnx::LoadOptions in_memory_load_options(const project_store::VocalTrackDefinition& definition,
                                                 const project::VocalRenderSettings& settings,
                                                 const std::optional<std::filesystem::path>& runtime_library);

// Preview, Cancelled when the cancel level was raised before a model load or
// the script layers, or Failed with "In-memory engine preview: {step}".
IoResult run_in_memory_preview(const job::InMemoryPreview& job, const JobContext& context);

// The same from a render source already built for the job's voice.
IoResult in_memory_preview_of(const project::VocalRenderSource& source, const job::InMemoryPreview& job,
                              const JobContext& context);

} // namespace editor::workers
