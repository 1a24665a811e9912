// Process logging, installed once at start-up by both programs: every event
// that passes the `VELMORA_LOG` filter goes as one line to standard error
// (text, or JSON Lines for the engine's `--log-format json`) and as one JSON
// line without timestamp, in its own zstd frame, to the log file
// "<component>-<UTC start time>.log.zst" in the data directory's
// "diagnostics/logs" folder.
//
//   logging::emit(logging::Level::Info, "quillstone", "CLI startup",
//                 {{"version", base::kVersion}, {"process_id", pid}});
//
// Events emitted before set-up, or after a failed one, go nowhere.
#pragma once

#include "logging/event.h"
#include "logging/init_error.h"
#include "logging/timestamp.h"

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace logging {

// "velmora-2026-12-12_18-09-49.log.zst".
std::string log_file_name(std::string_view component, Clock::time_point start);

// Creates the log directory, opens the log file for appending, reads the
// filter and installs the process-wide logging. Returns the log file's path.
// Fails when the directory or the file cannot be made, or when logging is
// already installed in this process.
std::expected<std::filesystem::path, InitError>
init_process_logging(std::string_view component, const std::filesystem::path& data_dir, bool json);

// Whether an event of this level and target would be logged.
bool enabled(Level level, std::string_view target);

// Logs one event, on the calling thread; it is on standard error and in the
// log file when this returns.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

// Enters a span on this thread for the guard's lifetime: events emitted inside
// carry its name and fields. A span the filter rejects is not entered. Guards
// must end in the reverse order of their creation, as scopes do.
class SpanGuard {
public:
    SpanGuard(Level level, std::string_view target, std::string_view name,
              std::initializer_list<Field> fields = {});
    ~SpanGuard();
    SpanGuard(const SpanGuard&) = delete;
    SpanGuard& operator=(const SpanGuard&) = delete;

private:
    Span span_;
    bool entered_ = false;
};

} // namespace logging
