/*
 * Cuts overlong names to kMaxNameBytes through base::cut_utf8 and words the notice that tells how
 * many were cut.
 */
#include "editor/long_names.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace editor {

bool cut_long_name(std::string& name) {
    return base::cut_utf8(name, kMaxNameBytes);
}

bool cut_long_name(std::optional<std::string>& name) {
    // An absent name counts as not cut.
    return name && cut_long_name(*name);
}

std::string long_names_notice(std::size_t count) {
    return fmt::format("{} name(s) were longer than {} bytes and were cut", count, kMaxNameBytes);
}

} // namespace editor
