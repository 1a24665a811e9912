// The install record of a runtime build ("velmora-runtime.toml").
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/runtime/installed_runtimes.h"

int fuzz_runtime_record(const std::uint8_t* data, std::size_t size) {
    (void)editor::runtime::parse_runtime_record(fuzz::as_text(data, size));
    return 0;
}
