// How a request of the studio server fails: a failure code for the editor, a
// message for the user and whether sending the same request again may
// succeed. Every error the server meets on a request's way (the project
// store's, the engine library's, a failed event write) is reduced to one
// StudioFailure by the fixed rules below.
#pragma once

#include "engine/error.h"

#include "project_store/store_error.h"
#include "studio_protocol/records.h"

#include <string>
#include <string_view>

namespace engine::studio {

struct StudioFailure {
    studio_protocol::FailureCode code = studio_protocol::FailureCode::Engine;
    std::string message; // the Failed event's message, and the display text
    bool retryable = false;

    // The project revision moved while the request ran (StaleRevision).
    static StudioFailure stale();
    // The request's cancellation flag was found set (Cancelled).
    static StudioFailure cancelled();
    // A request or stored record the server refuses (InvalidProject).
    static StudioFailure invalid_project(std::string message);

    // Store errors are never retryable: Io for a file-system failure,
    // MissingArtifact for a missing row, InvalidProject for all others.
    static StudioFailure from_store(const project_store::StoreError& error);
    // A cancelled render is Cancelled and retryable; every other engine error
    // is Engine and not retryable.
    static StudioFailure from_engine(const Error& error);
    // A chained error (a failed event write, for one) is Io and retryable,
    // with its outermost message only.
    static StudioFailure from_chain(const ErrorChain& error);

    friend bool operator==(const StudioFailure&, const StudioFailure&) = default;
};

// `StudioFailure { code: StaleRevision, message: "...", retryable: true }`.
std::string debug_text(const StudioFailure& failure);

// How a handled request ended, for the server's log.
enum class StudioRequestOutcome { Completed, Failed };

// "Completed", "Failed".
std::string_view name(StudioRequestOutcome outcome);

} // namespace engine::studio
