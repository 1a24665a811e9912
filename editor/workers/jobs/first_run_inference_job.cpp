/*
 * Runs the first inference between two reads of the cancel level and returns its pair of counts.
 */
#include "editor/workers/jobs/first_run_inference_job.h"

#include "engine/onnx/first_inference.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace editor::workers {

IoResult run_first_run_inference(const job::FirstRunInference& job, const JobContext& context) {
    if (context.cancel_level.load() != 0) {
        return result::Cancelled{};
    }
    auto counts = engine::onnx::run_first_inference(job.model_dir, job.runtime_library);
    if (!counts) {
        return result::Failed{
            fmt::format("First-run inference: {}", fmt::join(counts.error().messages(), ": "))};
    }
    // Tested after the error, so a run that fails reports Failed even when a cancel was raised
    // meanwhile.
    if (context.cancel_level.load() != 0) {
        return result::Cancelled{};
    }
    return result::FirstRunInference{counts->first, counts->second};
}

} // namespace editor::workers
