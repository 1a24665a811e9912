/*
 * Turns an optional byte count into a short label, picking the unit from the exact count before
 * rounding it.
 */
#include "editor/setup/download_size_text.h"

#include <fmt/format.h>

namespace editor::setup {

std::string download_size_text(std::optional<std::uint64_t> bytes) {
    const std::uint64_t size = bytes.value_or(0);
    if (size > 999'999'999u) {
        return fmt::format("{:.1f} GB", static_cast<double>(size) / 1e9);
    }
    return fmt::format("{:.1f} MB", static_cast<double>(size) / 1e6);
}

} // namespace editor::setup
