// How many worker threads a job may use by default.
#pragma once

#include <cstdint>

namespace project_store {

// The processors this process may run on (its CPU affinity), at most 12; 1
// when the system cannot tell. Asks the operating system on every call.
std::uint64_t default_workers();

} // namespace project_store
