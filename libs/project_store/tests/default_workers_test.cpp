// The default worker count follows the processors a process may run on: this
// test program runs again as a child under taskset with a few CPU lists taken
// from its own affinity, and the child reports what it computes.
#include "project_store/default_workers.h"

#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace project_store {
namespace {

constexpr const char* kWorkersChildVariable = "VELMORA_DEFAULT_WORKERS_TEST_CHILD";

// Runs before the test framework starts: a child prints its count and exits.
const int kWorkersChildRun = [] {
    const char* asked = std::getenv(kWorkersChildVariable);
    if (asked == nullptr || *asked == '\0') {
        return 0;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(default_workers()));
    std::fflush(nullptr);
    std::_Exit(0);
}();

// The processors this process may run on, by number.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

TEST(DefaultWorkers, CountsTheAffinityAtMostTwelve) {
    const std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(default_workers(), std::min<std::uint64_t>(cpus.size(), 12));
}

TEST(DefaultWorkers, FollowsTheAffinityTasksetGivesAChild) {
    ASSERT_TRUE(test_support::require_tool("taskset"));
    const std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    // The first one, two and three allowed processors, and all of them.
    std::vector<std::size_t> counts = {1, 2, 3, cpus.size()};
    std::erase_if(counts, [&](std::size_t n) { return n > cpus.size(); });
    test_support::RunOptions options;
    options.extra_env = {std::string(kWorkersChildVariable) + "=1"};
    for (const std::size_t count : counts) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i) {
            list += (i == 0 ? "" : ",") + std::to_string(cpus[i]);
        }
        SCOPED_TRACE("taskset -c " + list);
        const auto child = test_support::run({"taskset", "-c", list, test_support::this_program()}, options);
        ASSERT_EQ(child.status, 0) << child.err;
        EXPECT_EQ(child.out, std::to_string(std::min<std::size_t>(count, 12)) + "\n");
    }
}

} // namespace
} // namespace project_store
