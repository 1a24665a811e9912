/*
 * Keeps a map from job id to cancellation token, so that one thread can cancel a job that another
 * has registered.
 */
#include "engine/studio/job_tokens.h"

namespace engine::studio {

void JobTokens::insert(const std::string& job_id, const output::CancellationToken& token) {
    std::lock_guard lock(mutex_);
    tokens_.insert_or_assign(job_id, token);
}

void JobTokens::remove(const std::string& job_id) {
    std::lock_guard lock(mutex_);
    tokens_.erase(job_id);
}

bool JobTokens::cancel(std::string_view job_id) {
    std::lock_guard lock(mutex_);
    const auto found = tokens_.find(job_id);
    if (found == tokens_.end()) {
        return false;
    }
    // Set while the lock is held, so `remove` cannot erase the entry in between.
    found->second.set();
    return true;
}

} // namespace engine::studio
