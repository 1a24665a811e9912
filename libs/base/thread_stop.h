// The stop request of the calling thread. A worker thread whose owner stops
// it (a std::jthread) hands its stop token to this thread's slot when it
// starts; waits deep inside its work that have no other way to hear of the
// stop -- a script's interrupt check, a file dialog waiting for the user --
// ask this_thread_stop_requested() and end early. A thread that set no token
// is never asked to stop.
//
//   std::jthread worker([](std::stop_token stop) {
//       base::ThreadStopScope scope(std::move(stop));
//       run();                                   // deep inside:
//   });                                          //   if (base::this_thread_stop_requested()) ...
#pragma once

#include <stop_token>

namespace base {

// Sets the calling thread's token for its lifetime, and the one before it
// again when it ends.
class ThreadStopScope {
public:
    explicit ThreadStopScope(std::stop_token token);
    ~ThreadStopScope();
    ThreadStopScope(const ThreadStopScope&) = delete;
    ThreadStopScope& operator=(const ThreadStopScope&) = delete;

private:
    std::stop_token previous_;
};

// Whether the owner of the calling thread asked it to stop.
bool this_thread_stop_requested();

// The calling thread's token (one that never stops when none was set), for
// a wait that a stop should end (std::condition_variable_any).
std::stop_token this_thread_stop_token();

} // namespace base
