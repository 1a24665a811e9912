/*
 * Counts the processors in the affinity mask and caps the number; a failed call or an empty mask
 * gives 1, so the result is never zero.
 */
#include "project_store/default_workers.h"

#include <sched.h>

#include <algorithm>

namespace project_store {

std::uint64_t default_workers() {
    constexpr std::uint64_t kMaxWorkers = 12;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    if (count <= 0) {
        return 1;
    }
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(count), kMaxWorkers);
}

} // namespace project_store
