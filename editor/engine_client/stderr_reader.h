// The reader of the engine child's standard error: a thread that turns each
// line into a ParsedLogLine on the child's log channel.
#pragma once

#include "base/channel.h"
#include "base/io_error.h"
#include "editor/diagnostics/log_line.h"

#include <expected>
#include <string_view>
#include <thread>
#include <utility>

namespace editor::engine_client {

// The standard-error reader thread's name; the system keeps its first 15 bytes.
inline constexpr std::string_view kStderrReaderThreadName = "quillstone-studio-stderr";

// The log channel's ends and the reader thread. Dropping it waits for the
// thread: drop it once the child's standard error has ended (the child is
// gone), or after dropping `receiver` while the child still writes.
struct LogChannel {
    std::jthread thread; // declared first, released last: after the ends
    base::Sender<diagnostics::ParsedLogLine> sender;
    base::Receiver<diagnostics::ParsedLogLine> receiver;
};

// Creates the log channel and starts the thread "quillstone-studio-stderr" on
// `child_stderr`, which it owns and closes when it ends; returns it with a
// second sender of the channel and its receiver. The thread reads through an
// 8192-byte buffer, removes each line's LF and a CR just before it, sends
// every line (empty ones too, text that is not UTF-8 decoded lossily) through
// parse_child_log, and ends at the end of the output, on a read error other
// than EINTR, or when the receiver is gone. Fails (closing the descriptor)
// only when the thread cannot be started.
std::expected<LogChannel, base::IoError> drain_stderr(int child_stderr);

} // namespace editor::engine_client
