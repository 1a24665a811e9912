/*
 * Classifies a finished job's result: the state its task ends in, whether another phase follows,
 * and the failure text. Callers ask is_next_phase before handing the result to follow_up_job,
 * which moves the payload out.
 */
#include "editor/workers/jobs/io_result.h"

namespace editor::workers {

TaskState finished_state(const IoResult& result) {
    if (std::holds_alternative<result::Failed>(result) ||
        std::holds_alternative<result::EngineFailed>(result)) {
        return TaskState::Failed;
    }
    if (std::holds_alternative<result::Cancelled>(result)) {
        return TaskState::Cancelled;
    }
    return TaskState::Completed;
}

bool is_next_phase(const IoResult& result) {
    return std::holds_alternative<result::PrepareVoiceStemExport>(result) ||
           std::holds_alternative<result::RenderVoiceStems>(result);
}

IoJob follow_up_job(IoResult&& result) {
    if (auto* prepared = std::get_if<result::PrepareVoiceStemExport>(&result)) {
        return job::RenderVoiceStems{std::move(prepared->plan)};
    }
    // std::get throws std::bad_variant_access for any result that is not a next-phase one.
    return job::CommitVoiceStemExport{std::move(std::get<result::RenderVoiceStems>(result).render)};
}

// The pointer refers into `result`, so it is valid only while that result lives unchanged.
const std::string* failure_message(const IoResult& result) {
    if (const auto* failed = std::get_if<result::Failed>(&result)) {
        return &failed->message;
    }
    if (const auto* failed = std::get_if<result::EngineFailed>(&result)) {
        return &failed->message;
    }
    return nullptr;
}

} // namespace editor::workers
