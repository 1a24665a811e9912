// The voice-model catalogue ("catalog.toml" of voice models).
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/models/model_catalog.h"

int fuzz_model_catalog(const std::uint8_t* data, std::size_t size) {
    // Text that does not parse ends the run quietly; only a parsed catalogue goes on to the
    // default-model lookup.
    if (auto catalog = editor::models::parse_model_catalog(fuzz::as_text(data, size))) {
        (void)editor::models::find_default_model(*catalog);
    }
    return 0;
}
