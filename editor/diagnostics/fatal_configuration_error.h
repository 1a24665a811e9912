// The end of the program for a defect in its configuration (a catalogue that
// cannot be loaded): the message goes to standard error and, as a panic of
// the calling thread, to its diagnostic file; the process then exits with
// kFatalConfigurationStatus without running on with a partial value.
#pragma once

#include <source_location>
#include <string_view>

namespace editor::diagnostics {

inline constexpr int kFatalConfigurationStatus = 78; // EX_CONFIG of <sysexits.h>

[[noreturn]] void fatal_configuration_error(std::string_view message,
                                            std::source_location location = std::source_location::current());

} // namespace editor::diagnostics
