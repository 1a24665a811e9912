/*
 * Reduces errors from several sources to one failure value: fixed texts for a stale revision and a
 * cancellation, the source's own text otherwise. The mappings share no state and need no call
 * order; the two text helpers serve display and logging.
 */
#include "engine/studio/studio_failure.h"

#include <fmt/format.h>

#include <variant>

namespace engine::studio {

using studio_protocol::FailureCode;

StudioFailure StudioFailure::stale() {
    return {FailureCode::StaleRevision, "project revision changed while the request was running", true};
}

StudioFailure StudioFailure::cancelled() {
    return {FailureCode::Cancelled, "job cancelled", true};
}

StudioFailure StudioFailure::invalid_project(std::string message) {
    return {FailureCode::InvalidProject, std::move(message), false};
}

StudioFailure StudioFailure::from_store(const project_store::StoreError& error) {
    using Kind = project_store::StoreError::Kind;
    // The starting value is the fallback, so a store error kind not tested below ends up here.
    FailureCode code = FailureCode::InvalidProject;
    if (error.kind == Kind::Io) {
        code = FailureCode::Io;
    } else if (error.kind == Kind::NotFound) {
        code = FailureCode::MissingArtifact;
    }
    return {code, error.message(), false};
}

StudioFailure StudioFailure::from_engine(const Error& error) {
    // Tested by the variant's held type before the general return, which would otherwise mark a
    // cancelled render as not retryable.
    if (std::holds_alternative<Error::Cancelled>(error.value)) {
        return {FailureCode::Cancelled, error.message(), true};
    }
    return {FailureCode::Engine, error.message(), false};
}

StudioFailure StudioFailure::from_chain(const ErrorChain& error) {
    // Calling front() on an empty list is undefined, so a chain without messages yields an empty
    // text.
    std::string message = error.messages().empty() ? std::string() : error.messages().front();
    return {FailureCode::Io, std::move(message), true};
}

std::string debug_text(const StudioFailure& failure) {
    // Doubled braces print as single ones in fmt.
    return fmt::format("StudioFailure {{ code: {}, message: {}, retryable: {} }}",
                       studio_protocol::name(failure.code), quote_debug(failure.message), failure.retryable);
}

std::string_view name(StudioRequestOutcome outcome) {
    return outcome == StudioRequestOutcome::Completed ? "Completed" : "Failed";
}

} // namespace engine::studio
