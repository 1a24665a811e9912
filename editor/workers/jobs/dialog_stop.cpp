/*
 * Separates a dialog error from an empty answer, testing for the error first because only an
 * answer without one may be dereferenced.
 */
#include "editor/workers/jobs/dialog_stop.h"

namespace editor::workers {

std::optional<IoResult> dialog_stop(const DialogAnswer& chosen) {
    if (!chosen) {
        return result::Failed{chosen.error().message};
    }
    if (!*chosen) {
        return result::Cancelled{};
    }
    return std::nullopt;
}

} // namespace editor::workers
