// The editor's handle on one running engine child: `quillstone --log-format
// json studio --stdio --project P`, its three pipes, the reader threads of its
// standard output ("quillstone-studio-stdout", event_reader.h) and standard
// error ("quillstone-studio-stderr", log lines), and the conversation over
// them: numbered requests one at a time, a deadline per request kind re-armed
// by the request's own events, soft and hard cancel, restart in place with one
// resend, and the handshake every started child must pass.
//
// The task lanes build on this interface; keep it stable: EngineChild::start
// (+ handshake), request_streaming with a CancelCheck (cancel_state_for_level
// turns a lane's cancel level into one), info, take_diagnostics,
// stop_and_report, set_deadlines (tests shorten the deadline table), and
// release by destruction (Shutdown, then a kill after 2 s).
//
// Every call runs on the thread that owns the child; the reader threads only
// feed channels.
#pragma once

#include "editor/diagnostics/log_line.h"
#include "editor/engine_client/engine_error.h"
#include "editor/engine_client/engine_launch.h"
#include "studio_protocol/records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace editor::engine_client {

// The editor's name and version in the handshake; the engine must report
// exactly this version.
inline constexpr std::string_view kClientName = "velmora";
inline constexpr std::string_view kClientVersion = "0.1.0-beta.3";

// The target of the editor's own log lines about the conversation.
inline constexpr std::string_view kIpcLogTarget = "quillstone::studio::ipc";

// What the caller wants done about the running request.
enum class CancelState {
    None, // go on
    Soft, // the user asked to cancel: one CancelJob, then wait for the engine
    Hard, // the user insisted: kill and restart the child at once
};

// A lane's cancel level (raised by one per cancel request): 0 none, 1 soft,
// 2 or more hard.
CancelState cancel_state_for_level(std::uint8_t level);

using CancelCheck = std::function<CancelState()>;
using EventObserver = std::function<void(const studio_protocol::Event&)>;
using LogObserver = std::function<void(const diagnostics::ParsedLogLine&)>;

// What the editor shows about the engine, from the handshake.
struct EngineInfo {
    std::string version;
    std::vector<std::string> capabilities; // names, in the engine's order

    friend bool operator==(const EngineInfo&, const EngineInfo&) = default;
};

// How long a request of each kind waits for its next event.
struct RequestDeadlines {
    std::array<std::chrono::milliseconds, std::variant_size_v<studio_protocol::RequestKind>> by_kind{};

    // The editor's table: Handshake 10 s, DescribeArtifact and CancelJob
    // 30 s, RegenerateF0 120 s, Shutdown 2 s, every other kind 600 s.
    static RequestDeadlines standard();
    // Every entry multiplied by `factor` (tests: 0.001 makes 600 s 600 ms).
    RequestDeadlines scaled(double factor) const;

    std::chrono::milliseconds& at(const studio_protocol::RequestKind& kind) { return by_kind[kind.index()]; }
    std::chrono::milliseconds at(const studio_protocol::RequestKind& kind) const {
        return by_kind[kind.index()];
    }
};

class EngineChild {
public:
    // Starts the executable on `project` with piped streams and wires its
    // readers; no request is sent yet. A process that cannot be started is
    // Io with the system's error.
    static std::expected<EngineChild, EngineError>
    start(std::filesystem::path executable, std::filesystem::path project,
          std::optional<std::filesystem::path> runtime_library);

    // Release: writes Shutdown (revision 0, the counter's current number, not
    // advanced), polls every 20 ms for the Shutdown deadline (2 s in the
    // standard table), then kills; always reaps.
    ~EngineChild();
    EngineChild(EngineChild&& other) noexcept;
    EngineChild& operator=(EngineChild&& other) noexcept;
    EngineChild(const EngineChild&) = delete;
    EngineChild& operator=(const EngineChild&) = delete;

    // What the child was started from, to restart it and to tell whether it
    // fits the next job.
    const std::filesystem::path& executable() const;
    const std::filesystem::path& project() const;
    const std::optional<std::filesystem::path>& runtime_library() const;

    // The running process (replaced by a restart).
    pid_t pid() const;
    // The number the next request takes; 1 in a freshly started child.
    std::uint64_t next_request_id() const;
    // Absent until a handshake succeeds (and again after a restart until the
    // next one does).
    std::optional<EngineInfo> info() const;

    void set_deadlines(const RequestDeadlines& deadlines);
    const RequestDeadlines& deadlines() const;

    // The handshake: Handshake("velmora", "0.1.0-beta.3") with no log
    // observer; ProtocolMismatch failures when HandshakeReady is missing or
    // reports another version. Sets info() on success.
    std::expected<void, EngineError> handshake(std::uint64_t revision);

    // The front jobs call: one request, restarted and resent once (under a
    // new id) when the child dies, Cancelled when it dies after the user
    // cancelled, TimedOut after a restart when the deadline passes. Returns
    // the request's events up to and including Completed.
    std::expected<std::vector<studio_protocol::Event>, EngineError>
    request_streaming(std::uint64_t revision, const studio_protocol::RequestKind& kind,
                      const CancelCheck& cancel, const EventObserver& on_event, const LogObserver& on_log);

    // The parts of request_streaming, for callers that need them alone.
    studio_protocol::Request next_request(std::uint64_t revision, studio_protocol::RequestKind kind);
    std::expected<std::vector<studio_protocol::Event>, EngineError>
    request_once(const studio_protocol::Request& request, std::uint64_t revision, const CancelCheck& cancel,
                 const EventObserver& on_event, const LogObserver* on_log);
    // Kills the child, starts it again from the same executable, project and
    // runtime library and handshakes it; a failed handshake kills the new
    // child and is reported by stop_and_report.
    std::expected<void, EngineError> hard_cancel_and_restart(std::uint64_t revision);

    // Sends one line with the target "quillstone::studio::ipc" to the log channel.
    void emit_diagnostic(diagnostics::LogLevel level, std::string text);
    // Every log line waiting now, in arrival order, without waiting.
    std::vector<diagnostics::ParsedLogLine> take_diagnostics();
    // Kills the child and turns `error` into Startup carrying the waiting log
    // lines: "{message}; child stderr: {lines joined by LF}", or the message
    // alone when none wait.
    EngineError stop_and_report(const EngineError& error);

private:
    struct State;
    explicit EngineChild(std::unique_ptr<State> state);
    void release();

    std::unique_ptr<State> state_;
};

} // namespace editor::engine_client
