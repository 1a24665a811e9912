// UTC times as log lines and log file names write them.
#pragma once

#include <chrono>
#include <string>

namespace logging {

using Clock = std::chrono::system_clock;

// "2026-12-12T18:09:49.123456Z": the event time with microseconds.
std::string event_timestamp_text(Clock::time_point time);

// "2026-12-12_18-09-49": whole seconds, for log file names. A time before the
// Unix epoch counts as the epoch.
std::string file_time_text(Clock::time_point time);

} // namespace logging
