/*
 * Builds the sentence telling the user how many numbers were changed.
 */
#include "editor/held_numbers.h"

#include <fmt/format.h>

namespace editor {

std::string held_numbers_notice(std::size_t count) {
    return fmt::format("{} number(s) were not finite or out of range and were reset or clamped", count);
}

} // namespace editor
