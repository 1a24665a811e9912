#include "editor/diagnostics/fatal_configuration_error.h"

#include "editor/diagnostics/panic.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace editor::diagnostics {

void fatal_configuration_error(std::string_view message, std::source_location location) {
    // panic() builds the record with the stack of this call; recorded here
    // instead of ending the thread.
    try {
        panic(message, location);
    } catch (...) {
        record_panic(std::current_exception());
    }
    fmt::print(stderr, "velmora: {}\n", message);
    std::fflush(stdout);
    std::fflush(stderr);
    // Other threads may still run: no static destructors under their feet.
    std::_Exit(kFatalConfigurationStatus);
}

} // namespace editor::diagnostics
