// The cancellation flag of one render job.
//
// Copies share one flag. It starts clear, is set once and never cleared; the
// studio server's request reader sets it when a cancel request names the
// job, and the stages read it before each phrase. Work that cannot look at
// the flag while it runs (a model run inside the runtime, the hashing of a
// voice folder) takes its stop_token: a std::stop_callback on it runs the
// moment the flag is set, on the thread that sets it.
#pragma once

#include <stop_token>

namespace engine::output {

class CancellationToken {
public:
    void set() const { source_.request_stop(); }
    bool is_set() const { return source_.stop_requested(); }
    std::stop_token stop_token() const { return source_.get_token(); }

private:
    // Copies of a stop_source share one state; `mutable` because setting the
    // flag is not a change of the token, which every copy sees alike.
    mutable std::stop_source source_;
};

} // namespace engine::output
