// The cancellation flag of one render job.
//
// Copies share one flag. It starts clear, is set once and never cleared; the
// studio server's request reader sets it when a cancel request names the
// job, and the stages read it before each phrase.
#pragma once

#include <atomic>
#include <memory>

namespace engine::output {

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void set() const { flag_->store(true, std::memory_order_relaxed); }
    // The flag guards no other data, so no ordering beyond the flag itself.
    bool is_set() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace engine::output
