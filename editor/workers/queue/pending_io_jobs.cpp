/*
 * Holds a lane's waiting jobs in a vector, oldest first, and decides which of them a new job makes
 * obsolete and which one runs next. push and would_coalesce share one match rule, coalesces_with,
 * so the question and the act agree. Nothing here limits the queue's length or touches task
 * records: the returned ids let the caller settle the tasks that were dropped.
 */
#include "editor/workers/queue/pending_io_jobs.h"

#include "base/numeric.h"

#include <algorithm>

namespace editor::workers {

namespace {

constexpr std::uint8_t kPreview = static_cast<std::uint8_t>(JobClass::Preview);
constexpr std::uint8_t kSettingsSave = static_cast<std::uint8_t>(JobClass::SettingsSave);
constexpr std::uint8_t kEngineRestart = static_cast<std::uint8_t>(JobClass::EngineRestart);

bool coalesces_with(const PendingIoJob& pending, std::uint8_t job_class, std::uint8_t key) {
    // Jobs without a class never match, not even each other, so they queue up side by side.
    if (job_class == kNoJobClass || pending.job_class != job_class) {
        return false;
    }
    return job_class != kPreview || pending.key == key;
}

} // namespace

std::vector<TaskId> PendingIoJobs::push(PendingIoJob job) {
    std::vector<TaskId> displaced;
    const std::uint8_t job_class = job.job_class;
    const std::uint8_t key = job.key;
    if (job_class == kSettingsSave) {
        const auto same = std::find_if(queue.begin(), queue.end(), [&](const PendingIoJob& p) {
            return coalesces_with(p, job_class, key);
        });
        if (same != queue.end()) {
            // The old id is read before the assignment overwrites it. The new job inherits the old
            // one's place in the queue.
            displaced.push_back(same->task_id);
            *same = std::move(job);
            coalesced = base::saturating_add<std::uint64_t>(coalesced, 1);
            return displaced;
        }
    } else if (job_class != kNoJobClass) {
        // The ids are gathered before erase_if destroys the jobs. With previews of channels 1 and
        // 2 waiting, a new one for channel 1 returns the first one's id and leaves channel 2, then
        // the new channel 1.
        for (const PendingIoJob& pending : queue) {
            if (coalesces_with(pending, job_class, key)) {
                displaced.push_back(pending.task_id);
            }
        }
        if (!displaced.empty()) {
            std::erase_if(queue, [&](const PendingIoJob& p) { return coalesces_with(p, job_class, key); });
            coalesced = base::saturating_add<std::uint64_t>(coalesced, displaced.size());
        }
    }
    queue.push_back(std::move(job));
    return displaced;
}

std::vector<TaskId> PendingIoJobs::clear() {
    std::vector<TaskId> removed;
    removed.reserve(queue.size());
    for (const PendingIoJob& pending : queue) {
        removed.push_back(pending.task_id);
    }
    queue.clear();
    return removed;
}

bool PendingIoJobs::would_coalesce(std::uint8_t job_class, std::uint8_t key) const {
    return std::any_of(queue.begin(), queue.end(),
                       [&](const PendingIoJob& p) { return coalesces_with(p, job_class, key); });
}

std::optional<PendingIoJob> PendingIoJobs::take_next(TaskLane lane) {
    if (queue.empty()) {
        return std::nullopt;
    }
    auto next = queue.begin();
    if (lane == TaskLane::Engine) {
        next = std::find_if(queue.begin(), queue.end(),
                            [](const PendingIoJob& p) { return p.job_class == kEngineRestart; });
        if (next == queue.end()) {
            // The empty check above makes end() - 1 valid.
            next = queue.end() - 1;
        }
    }
    // Moved out before the erase, which shifts the later jobs down and invalidates `next`.
    std::optional<PendingIoJob> taken(std::move(*next));
    queue.erase(next);
    return taken;
}

bool PendingIoJobs::remove(TaskId task_id) {
    const auto at =
        std::find_if(queue.begin(), queue.end(), [&](const PendingIoJob& p) { return p.task_id == task_id; });
    if (at == queue.end()) {
        return false;
    }
    queue.erase(at);
    return true;
}

} // namespace editor::workers
