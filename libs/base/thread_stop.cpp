/*
 * Keeps a stop token per thread, which scopes swap and restore and queries read.
 */
#include "base/thread_stop.h"

#include <utility>

namespace base {

namespace {

thread_local std::stop_token t_stop;

} // namespace

ThreadStopScope::ThreadStopScope(std::stop_token token)
    : previous_(std::exchange(t_stop, std::move(token))) {}

// Nested scopes must end innermost first, on the thread that opened them.
ThreadStopScope::~ThreadStopScope() {
    t_stop = std::move(previous_);
}

bool this_thread_stop_requested() {
    return t_stop.stop_requested();
}

std::stop_token this_thread_stop_token() {
    return t_stop;
}

} // namespace base
