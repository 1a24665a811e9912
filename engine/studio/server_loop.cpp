#include "engine/studio/server_loop.h"
#include "engine/studio/log_target.h"

#include "engine/studio/job_tokens.h"
#include "engine/studio/request_dispatch.h"
#include "engine/studio/request_reader.h"
#include "engine/studio/studio_output.h"
#include "logging/process_logging.h"

#include "base/channel.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine::studio {

namespace {

namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::Request;

// A store error as the chained error the command line prints: its text, and
// the lower error's text as the cause where there is one.
ErrorChain store_chain(const project_store::StoreError& error) {
    std::vector<std::string> messages{error.message()};
    if (auto cause = error.cause()) {
        messages.push_back(std::move(*cause));
    }
    return ErrorChain::from_messages(std::move(messages));
}

// How one turn of the loop ends.
enum class Next {
    Continue, // take the next request
    Stop,     // the normal exit: checkpoint, then success
};

using Turn = std::expected<Next, ErrorChain>;

// An event of the loop itself: a gone editor or a cut frame is the normal
// exit, any other failed write ends serving with its error.
Turn emit_from_loop(StudioOutput& output, const Event& event) {
    auto written = output.emit(event);
    if (written) {
        return Next::Continue;
    }
    if (ends_as_closed_peer(written.error())) {
        return Next::Stop;
    }
    return std::unexpected(std::move(written.error().error));
}

struct Server {
    StudioEngine& engine;
    StudioOutput& output;
    JobTokens& tokens;
    const RequestHandler& handle;

    Turn cancel_job(const Request& request, const request::CancelJob& cancel) {
        // The reader set the flag of a running target before it queued this
        // request, and the loop runs one request at a time: here the target
        // has ended (or never started).
        return emit_from_loop(
            output, Event::for_request(request, event::Failed{.code = studio_protocol::FailureCode::Cancelled,
                                                              .message = fmt::format("job `{}` is not active",
                                                                                     cancel.target_job_id),
                                                              .retryable = false}));
    }

    Next shutdown(const Request& request) {
        // The editor may already be gone; the server stops either way.
        (void)output.emit(Event::for_request(request, event::Completed{}));
        return Next::Stop;
    }

    Turn handled(const Request& request) {
        const output::CancellationToken token;
        tokens.insert(request.job_id, token);
        bool disconnected = false;
        const Emit emit = [&](const Event& event) -> std::expected<void, ErrorChain> {
            auto written = output.emit(event);
            if (written) {
                return {};
            }
            if (ends_as_closed_peer(written.error())) {
                disconnected = true;
            }
            return std::unexpected(std::move(written.error().error));
        };
        std::expected<void, StudioFailure> result = handle(engine, request, token, emit);
        tokens.remove(request.job_id);

        if (disconnected) {
            if (output.broken()) {
                logging::emit(logging::Level::Warn, kLogTarget,
                              "studio event stream cut inside a frame; shutting down",
                              {{"request_id", request.request_id}, {"job_id", request.job_id}});
            } else {
                logging::emit(logging::Level::Debug, kLogTarget, "studio IPC peer closed; shutting down");
            }
            return Next::Stop;
        }
        if (result) {
            logging::emit(
                logging::Level::Info, kLogTarget, "studio request handled",
                {{"request_id", request.request_id},
                 {"job_id", request.job_id},
                 {"outcome", logging::Debugged{std::string(name(StudioRequestOutcome::Completed))}}});
            return Next::Continue;
        }
        const StudioFailure& failure = result.error();
        logging::emit(logging::Level::Info, kLogTarget, "studio request handled",
                      {{"request_id", request.request_id},
                       {"job_id", request.job_id},
                       {"outcome", logging::Debugged{std::string(name(StudioRequestOutcome::Failed))}},
                       {"code", logging::Debugged{std::string(studio_protocol::name(failure.code))}},
                       {"retryable", failure.retryable},
                       {"message", failure.message}});
        return emit_from_loop(output,
                              Event::for_request(request, event::Failed{.code = failure.code,
                                                                        .message = failure.message,
                                                                        .retryable = failure.retryable}));
    }

    Turn take(const Request& request) {
        if (logging::enabled(logging::Level::Debug, kLogTarget)) {
            logging::emit(logging::Level::Debug, kLogTarget, "studio request received",
                          {{"request_id", request.request_id},
                           {"job_id", request.job_id},
                           {"revision", request.revision},
                           {"kind", logging::Debugged{studio_protocol::debug_text(request.kind)}}});
        }
        Turn accepted = emit_from_loop(output, Event::for_request(request, event::Accepted{}));
        if (!accepted || *accepted == Next::Stop) {
            return accepted;
        }
        if (const auto* cancel = std::get_if<request::CancelJob>(&request.kind)) {
            return cancel_job(request, *cancel);
        }
        if (std::holds_alternative<request::Shutdown>(request.kind)) {
            return shutdown(request);
        }
        return handled(request);
    }
};

} // namespace

std::expected<void, ErrorChain> serve(const std::filesystem::path& project, ServerStreams streams,
                                      const RequestHandler& handle) {
    // 1. The writer, the job tokens and the request queue.
    auto output = std::make_shared<StudioOutput>(streams.output);
    if (!output->is_open()) {
        return std::unexpected(ErrorChain(base::io_error_from_errno(errno)).context("open studio output"));
    }
    auto tokens = std::make_shared<JobTokens>();
    auto [sender, receiver] = base::make_bounded_channel<Request>(kWaitingRequests);

    // 2. The reader runs before the project opens: requests that arrive
    //    meanwhile wait in the queue (and, once it is full, in the pipe).
    if (auto started = start_request_reader(streams.input, {output, tokens, std::move(sender)}); !started) {
        return std::unexpected(ErrorChain(base::io_error_from_errno(started.error().value()))
                                   .context("start studio request reader"));
    }

    // 3.-4. The project, created or migrated as needed, and the engine on it.
    auto store = project_store::ProjectStore::open(project);
    if (!store) {
        return std::unexpected(store_chain(store.error()));
    }
    StudioEngine engine(std::move(*store));

    Server server{engine, *output, *tokens, handle};
    while (std::optional<Request> request = receiver.recv()) {
        Turn turn = server.take(*request);
        if (!turn) {
            return std::unexpected(std::move(turn.error()));
        }
        if (*turn == Next::Stop) {
            break;
        }
    }

    // The normal exit; requests still queued are dropped unanswered.
    if (auto done = engine.store().checkpoint(); !done) {
        return std::unexpected(store_chain(done.error()));
    }
    return {};
}

std::expected<void, ErrorChain> run_stdio(const std::filesystem::path& project) {
    return serve(project, ServerStreams{}, handle_request);
}

} // namespace engine::studio
