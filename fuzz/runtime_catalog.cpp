// The runtime catalogue ("catalog.toml" of ONNX Runtime builds).
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/runtime/runtime_catalog.h"

int fuzz_runtime_catalog(const std::uint8_t* data, std::size_t size) {
    if (auto catalog = editor::runtime::parse_runtime_catalog(fuzz::as_text(data, size))) {
        (void)editor::runtime::host_runtimes(*catalog);
    }
    return 0;
}
