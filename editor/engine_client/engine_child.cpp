/*
 * Runs the conversation with one engine process: spawns it, wires its three pipes, sends numbered
 * requests and collects the events that answer them. Requests go out through a buffered writer on
 * the owning thread, while two reader threads turn stdout and stderr into channel messages that
 * the same owning thread takes out. A fresh child has to pass the handshake before info() has a
 * value. A request ends on a matching Completed or Failed, on cancellation, on silence past its
 * deadline, or when the pipe or protocol fails. A restart swaps process, writer, readers and
 * channels inside the same State, so the handle, the request counter and the deadline table
 * outlive any single process.
 */
#include "editor/engine_client/engine_child.h"

#include "base/child_process.h"
#include "base/monotonic_clock.h"
#include "base/numeric.h"
#include "editor/engine_client/event_reader.h"
#include "editor/engine_client/request_writer.h"
#include "editor/engine_client/stderr_reader.h"
#include "studio_protocol/buffered_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace editor::engine_client {

namespace fs = std::filesystem;
namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::Request;
using studio_protocol::RequestKind;
using namespace std::chrono_literals;

CancelState cancel_state_for_level(std::uint8_t level) {
    return level == 0 ? CancelState::None : level == 1 ? CancelState::Soft : CancelState::Hard;
}

// Fills the whole table before the named entries are set, because a later fill would overwrite
// them. A kind without its own line here gets 600 s. The temporaries passed to at() serve only for
// their variant index; their contents play no part.
RequestDeadlines RequestDeadlines::standard() {
    RequestDeadlines d;
    d.by_kind.fill(600s);
    d.at(request::Handshake{}) = 10s;
    d.at(request::RegenerateF0{}) = 120s;
    d.at(request::DescribeArtifact{}) = 30s;
    d.at(request::CancelJob{}) = 30s;
    d.at(request::Shutdown{}) = 2s;
    return d;
}

RequestDeadlines RequestDeadlines::scaled(double factor) const {
    RequestDeadlines d;
    for (std::size_t i = 0; i < by_kind.size(); ++i) {
        // The arithmetic is done on millisecond counts in double, then cast back with saturation
        // so that a huge factor cannot overflow the integer. With factor 0.5, RegenerateF0's 120 s
        // is 120000, which becomes 60000 ms.
        d.by_kind[i] = std::chrono::milliseconds(
            base::saturating_cast<std::int64_t>(static_cast<double>(by_kind[i].count()) * factor));
    }
    return d;
}

// The process, its pipes and channels, and the conversation's state.
struct EngineChild::State {
    // Declared first, released last: after the process is gone, when their
    // pipes have ended.
    std::jthread stdout_reader;
    std::jthread stderr_reader;
    base::ChildProcess process;
    // Replacing or resetting the writer closes the child's stdin. release tolerates a null writer,
    // whereas request_once dereferences it unchecked.
    std::unique_ptr<studio_protocol::BufferedWriter> stdin_writer;
    base::Receiver<OutputMessage> events;
    // The editor's own lines go in here through emit_diagnostic, and take_diagnostics receives
    // them from log_receiver. Both ends have to be replaced together on a restart.
    base::Sender<diagnostics::ParsedLogLine> log_sender;
    base::Receiver<diagnostics::ParsedLogLine> log_receiver;
    fs::path executable;
    fs::path project;
    std::optional<fs::path> runtime_library;
    std::optional<std::string> engine_version;
    std::vector<studio_protocol::CapabilityDescriptor> capabilities;
    // Not reset by a restart, so a resent request gets a new number and cannot be confused with
    // the attempt before it.
    std::uint64_t next_request_id = 1;
    RequestDeadlines deadlines = RequestDeadlines::standard();
};

namespace {

// A started process's streams, wired to their writer and readers.
struct Wiring {
    std::unique_ptr<studio_protocol::BufferedWriter> stdin_writer;
    EventReader output;
    LogChannel log;
};

// Takes the three pipe ends out of the process and hands each to its owner: stdin to the writer,
// stdout and stderr to their reader threads. A missing end counts as Exited. On success the
// process itself still belongs to the caller, who must store it beside the wiring.
std::expected<Wiring, EngineError> wire(base::ChildProcess& process) {
    base::UniqueFd in = process.take_stdin();
    base::UniqueFd out = process.take_stdout();
    base::UniqueFd err = process.take_stderr();
    if (!in || !out || !err) {
        return std::unexpected(EngineError::exited());
    }
    Wiring wiring;
    wiring.stdin_writer = std::make_unique<studio_protocol::BufferedWriter>(in.release(), 8192);
    auto output = read_stdout(out.release());
    if (!output) {
        return std::unexpected(EngineError::from_io(std::move(output.error())));
    }
    wiring.output = std::move(*output);
    auto log = drain_stderr(err.release());
    // The stdout thread is already running here, and returning destroys wiring, which joins it.
    // The child therefore has to be killed first on failure, or that join could wait for as long
    // as the child keeps its stdout open.
    if (!log) {
        // The output's reader ends, and is waited for, once the child is gone.
        (void)process.kill();
        (void)process.wait();
        return std::unexpected(EngineError::from_io(std::move(log.error())));
    }
    wiring.log = std::move(*log);
    return wiring;
}

// Number 7 gives "request-7" here and "job-7" below; next_request uses the same number for both,
// so one counter identifies the pair.
std::string request_name(std::uint64_t n) {
    return fmt::format("request-{}", n);
}
std::string job_name(std::uint64_t n) {
    return fmt::format("job-{}", n);
}

// write_request's failure as the request loop reports it: a write that failed
// for an I/O reason other than a gone child is Io.
EngineError write_failure(EngineError error) {
    // The distinction decides what request_streaming does next: Io leads to a restart and a
    // resend, while Protocol is handed back to the caller as it is.
    if (error.kind == EngineError::Kind::Protocol &&
        error.protocol.kind == studio_protocol::ProtocolError::Kind::Io) {
        return EngineError::from_io(std::move(error.protocol.io));
    }
    return error;
}

} // namespace

EngineChild::EngineChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<EngineChild, EngineError> EngineChild::start(fs::path executable, fs::path project,
                                                           std::optional<fs::path> runtime_library) {
    auto process = spawn_engine(executable, project, runtime_library);
    if (!process) {
        return std::unexpected(std::move(process.error()));
    }
    auto wiring = wire(*process);
    if (!wiring) {
        return std::unexpected(std::move(wiring.error())); // the process is killed and reaped here
    }
    // The state is built only after spawning and wiring have both succeeded, so release never
    // meets a half-wired child. The paths are moved last because spawn_engine still needed them
    // above.
    auto state = std::make_unique<State>();
    state->process = std::move(*process);
    state->stdin_writer = std::move(wiring->stdin_writer);
    state->stdout_reader = std::move(wiring->output.thread);
    state->events = std::move(wiring->output.events);
    state->stderr_reader = std::move(wiring->log.thread);
    state->log_sender = std::move(wiring->log.sender);
    state->log_receiver = std::move(wiring->log.receiver);
    state->executable = std::move(executable);
    state->project = std::move(project);
    state->runtime_library = std::move(runtime_library);
    return EngineChild(std::move(state));
}

EngineChild::~EngineChild() {
    release();
}

// The source is left with a null state_. It may then be destroyed or assigned to, but the
// accessors and request calls dereference state_ without a check.
EngineChild::EngineChild(EngineChild&& other) noexcept : state_(std::move(other.state_)) {}

EngineChild& EngineChild::operator=(EngineChild&& other) noexcept {
    // Without this check, self-assignment would shut down the child and then move from an already
    // empty state_. In the normal case release may block for up to the Shutdown deadline before
    // the new child is taken over.
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

// Asks the child to leave, polls for its exit and kills it if the deadline passes. Does nothing
// for a moved-from handle. The write's result is ignored, because a child that is already gone
// shows up in the first poll.
void EngineChild::release() {
    if (!state_) {
        return;
    }
    State& s = *state_;
    // Built directly: no diagnostic line, and the counter is not advanced.
    const Request shutdown{std::string(studio_protocol::kProtocolId), request_name(s.next_request_id),
                           job_name(s.next_request_id), 0, request::Shutdown{}};
    if (s.stdin_writer) {
        (void)write_request(*s.stdin_writer, shutdown);
    }
    const base::MonotonicInstant deadline = base::MonotonicClock::now() + s.deadlines.at(request::Shutdown{});
    bool exited = false;
    while (base::MonotonicClock::now() < deadline) {
        auto status = s.process.try_wait();
        // An error from try_wait ends the polling with exited still false, so the child goes
        // through the kill and wait below. An empty status means it is still running.
        if (!status) {
            break;
        }
        if (*status) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!exited) {
        (void)s.process.kill();
        (void)s.process.wait();
    }
    // The reply is never read. The child is gone: the reader threads end
    // with their pipes, and are waited for as the state goes.
    state_.reset();
}

const fs::path& EngineChild::executable() const {
    return state_->executable;
}
const fs::path& EngineChild::project() const {
    return state_->project;
}
const std::optional<fs::path>& EngineChild::runtime_library() const {
    return state_->runtime_library;
}
pid_t EngineChild::pid() const {
    return state_->process.pid();
}
std::uint64_t EngineChild::next_request_id() const {
    return state_->next_request_id;
}

// The stored version is what marks a successful handshake. An engine that reported no capabilities
// therefore still yields an info with an empty list, not nullopt.
std::optional<EngineInfo> EngineChild::info() const {
    if (!state_->engine_version) {
        return std::nullopt;
    }
    EngineInfo info{*state_->engine_version, {}};
    for (const auto& capability : state_->capabilities) {
        info.capabilities.push_back(capability.name);
    }
    return info;
}

// request_once reads its length once, after writing the request, so a change made from one of its
// callbacks affects the next request and not the running one. The table stays in force across
// restarts.
void EngineChild::set_deadlines(const RequestDeadlines& deadlines) {
    state_->deadlines = deadlines;
}
const RequestDeadlines& EngineChild::deadlines() const {
    return state_->deadlines;
}

void EngineChild::emit_diagnostic(diagnostics::LogLevel level, std::string text) {
    (void)state_->log_sender.send(
        diagnostics::ParsedLogLine{level, std::string(kIpcLogTarget), std::move(text)});
}

// Receiving removes the lines, so each is handed out once. Lines already passed to a log observer
// are no longer there for stop_and_report to quote.
std::vector<diagnostics::ParsedLogLine> EngineChild::take_diagnostics() {
    std::vector<diagnostics::ParsedLogLine> lines;
    while (auto line = state_->log_receiver.try_recv()) {
        lines.push_back(std::move(*line));
    }
    return lines;
}

// The child is killed and reaped before the channel is drained, and the reader thread is not
// waited for, so the text holds the lines that have arrived by then. The kind of the given error
// is dropped and only its message kept. An Exited error with lines "a" and "b" waiting gives
// "engine exited before completing the request; child stderr: a", a line feed, and "b".
EngineError EngineChild::stop_and_report(const EngineError& error) {
    (void)state_->process.kill();
    (void)state_->process.wait();
    std::string joined;
    // A flag rather than a test of joined, so that an empty first line still gets its separator
    // before the second.
    bool first = true;
    for (const diagnostics::ParsedLogLine& line : take_diagnostics()) {
        if (!first) {
            joined.push_back('\n');
        }
        joined.append(line.text);
        first = false;
    }
    if (joined.empty()) {
        return EngineError::startup(error.message());
    }
    return EngineError::startup(fmt::format("{}; child stderr: {}", error.message(), joined));
}

// Takes the current number for both ids and advances the counter, whether or not the request is
// ever written. The first call yields "request-1" and "job-1" and leaves the counter at 2. At the
// largest value the counter stays put instead of wrapping to 0.
Request EngineChild::next_request(std::uint64_t revision, RequestKind kind) {
    const std::uint64_t n = state_->next_request_id;
    state_->next_request_id = base::saturating_add<std::uint64_t>(n, 1);
    Request request{std::string(studio_protocol::kProtocolId), request_name(n), job_name(n), revision,
                    std::move(kind)};
    emit_diagnostic(diagnostics::LogLevel::Debug,
                    fmt::format("send {} rev={} {}", request.request_id, revision,
                                studio_protocol::debug_text(request.kind)));
    return request;
}

// Writes one request, then loops: forward logs, poll the cancel check, test the deadline, wait
// briefly for a message. Events with the request's own ids are collected until Completed or
// Failed. The child is restarted from here only on a hard cancel; after other failures that is
// left to request_streaming.
std::expected<std::vector<Event>, EngineError>
EngineChild::request_once(const Request& request, std::uint64_t revision, const CancelCheck& cancel,
                          const EventObserver& on_event, const LogObserver* on_log) {
    if (auto written = write_request(*state_->stdin_writer, request); !written) {
        return std::unexpected(write_failure(std::move(written.error())));
    }
    const std::chrono::milliseconds length = state_->deadlines.at(request.kind);
    base::MonotonicInstant deadline = base::MonotonicClock::now() + length;
    std::vector<Event> events;
    std::uint64_t ignored = 0;
    bool cancel_sent = false;

    // With a null observer the lines stay in the channel, which is how a failed handshake leaves
    // them for stop_and_report. A non-null pointer to an empty function is treated the same way.
    auto forward_logs = [&] {
        if (on_log != nullptr && *on_log) {
            for (const diagnostics::ParsedLogLine& line : take_diagnostics()) {
                (*on_log)(line);
            }
        }
    };
    // The end of a request that got an answer or ran out of time.
    auto finish = [&] {
        // Ignored events are counted and reported in one line instead of one line each. The
        // warning is sent before the final forward_logs so that the observer still receives it
        // with this request.
        if (ignored > 0) {
            emit_diagnostic(diagnostics::LogLevel::Warn,
                            fmt::format("ignored {} event(s) belonging to an earlier request", ignored));
        }
        forward_logs();
    };

    for (;;) {
        forward_logs();
        // An empty cancel function counts as None. The check runs on every turn of the loop, so it
        // is also what notices a user who raises a soft cancel to a hard one.
        switch (cancel ? cancel() : CancelState::None) {
        case CancelState::Hard:
            // Cancelled is returned only after the new child has passed its handshake, so the
            // caller can send the next request at once. If the restart fails, its error is
            // returned in place of Cancelled.
            if (auto restarted = hard_cancel_and_restart(revision); !restarted) {
                return std::unexpected(std::move(restarted.error()));
            }
            return std::unexpected(EngineError::cancelled());
        case CancelState::Soft:
            // The check keeps answering Soft on later turns, so the flag limits this to one
            // CancelJob. It names the running job but carries its own ids, so events answering it
            // do not match below and are counted as ignored. The loop then goes on waiting for the
            // original request to end.
            if (!cancel_sent) {
                const Request cancel_job = next_request(revision, request::CancelJob{request.job_id});
                if (auto written = write_request(*state_->stdin_writer, cancel_job); !written) {
                    return std::unexpected(write_failure(std::move(written.error())));
                }
                cancel_sent = true;
            }
            break;
        case CancelState::None:
            break;
        }
        const base::MonotonicInstant now = base::MonotonicClock::now();
        if (now >= deadline) {
            finish();
            return std::unexpected(EngineError::timed_out(length));
        }
        // The wait is cut into slices of at most 50 ms so that cancellation and logs are looked at
        // between them. With 20 ms left before the deadline, the slice is 20 ms.
        auto message = state_->events.recv_until(std::min(deadline, now + 50ms));
        forward_logs();
        if (!message) {
            if (message.error() == base::RecvError::Timeout) {
                continue;
            }
            return std::unexpected(EngineError::exited()); // the reader thread is gone
        }
        if (std::holds_alternative<output_message::Closed>(*message)) {
            return std::unexpected(EngineError::exited());
        }
        // A malformed line is logged and skipped without touching the deadline, so stray output
        // cannot keep a silent request alive.
        if (auto* malformed = std::get_if<output_message::Malformed>(&*message)) {
            emit_diagnostic(diagnostics::LogLevel::Warn,
                            fmt::format("ignored malformed child stdout line: {}", malformed->text));
            continue;
        }
        if (auto* failure = std::get_if<output_message::Protocol>(&*message)) {
            if (means_child_exited(failure->error)) {
                return std::unexpected(EngineError::exited());
            }
            return std::unexpected(EngineError::from_protocol(std::move(failure->error)));
        }
        Event& event = std::get<output_message::Event>(*message).event;
        // Both ids have to match. Foreign events are counted but do not re-arm the deadline
        // either.
        if (event.request_id != request.request_id || event.job_id != request.job_id) {
            ignored = base::saturating_add<std::uint64_t>(ignored, 1);
            continue;
        }
        // The deadline limits the silence between matching events, not the whole request. With 600
        // s, an event arriving at 599 s allows the engine until 1199 s.
        deadline = base::MonotonicClock::now() + length;
        emit_diagnostic(diagnostics::LogLevel::Debug,
                        fmt::format("recv {} {}", event.request_id, studio_protocol::debug_text(event.kind)));
        if (on_event) {
            on_event(event);
        }
        // The event is moved into the list after the observer has seen it, so its kind has to be
        // read from events.back() from here on.
        events.push_back(std::move(event));
        const studio_protocol::EventKind& kind = events.back().kind;
        if (const auto* failed = std::get_if<event::Failed>(&kind)) {
            finish();
            // An engine that honours CancelJob answers with this code; mapping it to Cancelled
            // gives callers the same result as for a hard cancel.
            if (failed->code == studio_protocol::FailureCode::Cancelled) {
                return std::unexpected(EngineError::cancelled());
            }
            return std::unexpected(EngineError::failed(failed->code, failed->message));
        }
        if (std::holds_alternative<event::Completed>(kind)) {
            finish();
            return events;
        }
    }
}

// Runs the request once and chooses the recovery by error kind: Io and Exited restart and resend,
// TimedOut restarts without resending, and the rest is returned with the child left as it is.
std::expected<std::vector<Event>, EngineError>
EngineChild::request_streaming(std::uint64_t revision, const RequestKind& kind, const CancelCheck& cancel,
                               const EventObserver& on_event, const LogObserver& on_log) {
    auto result = request_once(next_request(revision, kind), revision, cancel, on_event, &on_log);
    if (result) {
        return result;
    }
    switch (result.error().kind) {
    case EngineError::Kind::Io:
    case EngineError::Kind::Exited:
        // Asked before restarting, so a child that died after the user cancelled is neither
        // replaced nor given the job again.
        if ((cancel ? cancel() : CancelState::None) != CancelState::None) {
            return std::unexpected(EngineError::cancelled());
        }
        if (auto restarted = hard_cancel_and_restart(revision); !restarted) {
            return std::unexpected(std::move(restarted.error()));
        }
        // The second attempt's result is returned whatever it is, which limits a request to one
        // resend. next_request is called again so that the resend has fresh ids.
        return request_once(next_request(revision, kind), revision, cancel, on_event, &on_log);
    case EngineError::Kind::TimedOut:
        // Restarting drops an engine that may still be busy with the overdue job. The original
        // TimedOut is returned afterwards, unless the restart itself fails.
        if (auto restarted = hard_cancel_and_restart(revision); !restarted) {
            return std::unexpected(std::move(restarted.error()));
        }
        return result;
    default:
        return result;
    }
}

// Kills and reaps the old child before spawning the next, so the two never run on the same project
// together. New pipes are wired into local objects first, and the state is changed only once that
// has succeeded.
std::expected<void, EngineError> EngineChild::hard_cancel_and_restart(std::uint64_t revision) {
    State& s = *state_;
    (void)s.process.kill();
    (void)s.process.wait();
    auto process = spawn_engine(s.executable, s.project, s.runtime_library);
    if (!process) {
        // The dead process and its channels stay; the next request fails to
        // write and comes back here.
        return std::unexpected(std::move(process.error()));
    }
    auto wiring = wire(*process);
    if (!wiring) {
        return std::unexpected(std::move(wiring.error()));
    }
    if (s.stdin_writer) {
        (void)s.stdin_writer->flush();
    }
    s.stdin_writer = std::move(wiring->stdin_writer); // closes the old pipe
    // The old process is gone: its readers have ended, or end with their
    // pipes now, and are waited for here.
    s.stdout_reader = std::move(wiring->output.thread);
    // Assigning to a joinable jthread requests a stop and joins the old thread, so this returns
    // only when that reader has finished. The old child has to be dead by then.
    s.stderr_reader = std::move(wiring->log.thread);
    s.events = std::move(wiring->output.events);
    s.log_sender = std::move(wiring->log.sender); // lines still waiting in the old channel are lost
    s.log_receiver = std::move(wiring->log.receiver);
    s.process = std::move(*process);
    // Cleared before the handshake, so info() is absent while it runs and stays absent if it
    // fails.
    s.engine_version.reset();
    s.capabilities.clear();
    // Comes last because the handshake goes through request_once, which uses the writer and
    // channels just replaced.
    if (auto shaken = handshake(revision); !shaken) {
        return std::unexpected(stop_and_report(shaken.error()));
    }
    return {};
}

// Sends the client's name and version, then looks for HandshakeReady among the collected events. A
// Completed alone is not enough, and the version is stored only after it has been compared.
std::expected<void, EngineError> EngineChild::handshake(std::uint64_t revision) {
    const Request hello =
        next_request(revision, request::Handshake{std::string(kClientName), std::string(kClientVersion)});
    // The constant None keeps request_once away from hard_cancel_and_restart, which itself calls
    // this method. The null log observer leaves startup lines waiting in the channel.
    auto events = request_once(
        hello, revision, [] { return CancelState::None; }, [](const Event&) {}, nullptr);
    if (!events) {
        return std::unexpected(std::move(events.error()));
    }
    // Points into *events, which has to stay alive and unchanged while ready is in use.
    const event::HandshakeReady* ready = nullptr;
    for (const Event& e : *events) {
        if ((ready = std::get_if<event::HandshakeReady>(&e.kind)) != nullptr) {
            break;
        }
    }
    using studio_protocol::FailureCode;
    if (ready == nullptr) {
        return std::unexpected(EngineError::failed(FailureCode::ProtocolMismatch,
                                                   "engine did not acknowledge the studio handshake"));
    }
    // An exact string comparison without version ranges: "0.1.0" would be refused against
    // "0.1.0-beta.3".
    if (ready->engine_version != kClientVersion) {
        return std::unexpected(EngineError::failed(
            FailureCode::ProtocolMismatch,
            fmt::format("incompatible Quillstone engine {}; Velmora {} requires the matching engine binary",
                        ready->engine_version, kClientVersion)));
    }
    state_->engine_version = ready->engine_version;
    state_->capabilities = ready->capabilities;
    std::string names;
    for (const auto& capability : ready->capabilities) {
        // The separator goes before each name except the first, so "a" and "b" become "a, b".
        names += names.empty() ? capability.name : ", " + capability.name;
    }
    emit_diagnostic(diagnostics::LogLevel::Info,
                    fmt::format("engine {}; capabilities: {}", ready->engine_version, names));
    return {};
}

} // namespace editor::engine_client
