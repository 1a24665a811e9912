// Guest file contents for tests: a file's bytes as the shared, immutable
// buffer that guest file maps hold.
#pragma once

#include "editor/plugins/guest_files.h"

#include <memory>
#include <string>

namespace editor::plugins::testing {

inline plugins::SharedBytes bytes(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

} // namespace editor::plugins::testing
