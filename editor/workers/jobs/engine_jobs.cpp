/*
 * Manages the engine child held in a lane's slot and turns its errors into job results.
 * ensure_engine fills the slot, after which a job sends its requests through the child with the
 * cancel check and log observer built here. Both callbacks refer to the JobContext they were made
 * from, so they must not outlive it. An error goes through engine_failure once the caller has
 * dealt with cancellation.
 */
#include "editor/workers/jobs/engine_jobs.h"

#include "editor/engine_client/engine_launch.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

namespace editor::workers {

namespace {

IoResult launch_failure(const engine_client::EngineError& error) {
    return result::Failed{fmt::format("Launch Quillstone: {}", error.message())};
}

} // namespace

std::optional<IoResult> ensure_engine(EngineSlot& slot, const std::filesystem::path& project,
                                      std::uint64_t revision,
                                      const std::optional<std::filesystem::path>& runtime_library) {
    // The revision plays no part in the match: a kept child gets no new handshake, even when the
    // caller passes a newer revision.
    if (slot.child && slot.child->project() == project && slot.child->runtime_library() == runtime_library) {
        return std::nullopt;
    }
    auto started = engine_client::EngineChild::start(engine_client::default_engine_executable(), project,
                                                     runtime_library);
    if (!started) {
        return launch_failure(started.error());
    }
    if (auto handshake = started->handshake(revision); !handshake) {
        // The failed child is killed here and released with `started`.
        return launch_failure(started->stop_and_report(handshake.error()));
    }
    // The old child is released only now that its successor is ready.
    std::optional<engine_client::EngineChild> previous = std::exchange(slot.child, std::move(*started));
    previous.reset();
    return std::nullopt;
}

IoResult engine_failure(std::string_view context, const engine_client::EngineError& error) {
    if (error.kind == engine_client::EngineError::Kind::Failed) {
        return result::EngineFailed{fmt::format("{}: {}", context, error.text), error.code};
    }
    return result::Failed{fmt::format("{}: {}", context, error.message())};
}

engine_client::CancelCheck engine_cancel_check(const JobContext& context) {
    // Refers to the level instead of copying it and loads it at each call, so a cancel raised
    // while the request runs is seen.
    return [&level = context.cancel_level] { return engine_client::cancel_state_for_level(level.load()); };
}

engine_client::LogObserver engine_log_forwarding(const JobContext& context) {
    return [&context](const diagnostics::ParsedLogLine& line) {
        IoProgress progress;
        progress.log = line;
        context.report(std::move(progress));
    };
}

IoResult run_restart_engine(const JobContext& context) {
    context.engine.child.reset();
    return result::RestartEngine{};
}

IoResult run_keep_alive_models(job::KeepAliveModels job, const JobContext& context) {
    constexpr std::string_view kContext = "Clear model residency";
    if (!context.engine.child) {
        return result::KeepAliveModels{};
    }
    // The block closes the store before the request is sent; only the revision number leaves it.
    std::uint64_t revision = 0;
    {
        auto store = project_store::ProjectStore::open(job.project);
        if (!store) {
            return result::Failed{fmt::format("{}: {}", kContext, store.error().message())};
        }
        auto read = store->revision();
        if (!read) {
            return result::Failed{fmt::format("{}: {}", kContext, read.error().message())};
        }
        revision = *read;
    }
    auto events = context.engine.child->request_streaming(
        revision, studio_protocol::request::ModelSectionsKeepAlive{}, engine_cancel_check(context),
        [](const studio_protocol::Event&) {}, engine_log_forwarding(context));
    if (events) {
        return result::KeepAliveModels{};
    }
    // Tested first, because engine_failure would turn a cancelled request into Failed.
    if (events.error().kind == engine_client::EngineError::Kind::Cancelled) {
        return result::Cancelled{};
    }
    return engine_failure(kContext, events.error());
}

} // namespace editor::workers
