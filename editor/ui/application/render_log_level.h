// The render log shows four levels (0 to 3) of the five log levels: Trace
// and Debug at 0, Info at 1, Warn at 2, Error at 3.
#pragma once

#include "editor/diagnostics/log_line.h"

#include <cstdint>

namespace editor::ui {

inline std::uint8_t render_log_level(diagnostics::LogLevel level) {
    const auto value = static_cast<std::uint8_t>(level);
    return value <= 1 ? 0 : static_cast<std::uint8_t>(value - 1);
}

} // namespace editor::ui
