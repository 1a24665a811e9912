// The benchmarks' entry point: the library's own, after the memory policy
// both programs start with, so that what is measured allocates as they do.
#include "base/memory_policy.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    base::apply_memory_policy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
