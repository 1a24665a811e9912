// The intra-op thread count a session is built with.
//
// A count comes from outside (the command line's `-n`, a track definition's
// `threads`): the runtime starts one thread fewer than the count for each
// session, and a count it cannot start ends or freezes the process inside
// the runtime. So a count above the processors this process may run on is
// held to them (it would only make the threads wait for each other), and
// the count is started once before the runtime gets it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace engine::onnx {

// The processors this process may run on (its affinity mask), at least 1.
std::uint32_t usable_processors();

// `requested` held to usable_processors(), at least 1; logs the warning
// "thread count held to the usable processors" when it is held.
std::uint32_t held_thread_count(std::uint64_t requested);

// Starts `threads` - 1 threads (as many as the runtime's pool of that count)
// alongside each other and ends them again: the error names the count and
// the system's reason when the process cannot have them all at once. A count
// above usable_processors() is taken as usable_processors().
std::expected<void, std::string> check_threads_start(std::uint32_t threads);

} // namespace engine::onnx
