// An emit function for tests that keeps every event it is given, and can be
// told to fail from some event on, as a gone editor makes the real one fail.
#pragma once

#include "engine/studio/emit.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace engine::studio::testing {

class RecordingEmit {
public:
    // The emit function; the recorder must outlive it.
    Emit emit() {
        return [this](const studio_protocol::Event& event) -> std::expected<void, ErrorChain> {
            ++attempts;
            if (attempts > fail_after) {
                return std::unexpected(
                    ErrorChain::from_message("peer closed the pipe: Broken pipe (os error 32)"));
            }
            events.push_back(event);
            if (watch) {
                watch(event);
            }
            return {};
        };
    }

    std::vector<studio_protocol::EventKind> kinds() const {
        std::vector<studio_protocol::EventKind> out;
        for (const auto& event : events) {
            out.push_back(event.kind);
        }
        return out;
    }

    std::vector<studio_protocol::Event> events;
    std::size_t attempts = 0;
    std::size_t fail_after = std::numeric_limits<std::size_t>::max(); // events sent before sends fail
    // Called with every recorded event, after it is recorded: a test that
    // cancels a job at a chosen event sets the job's flag here.
    std::function<void(const studio_protocol::Event&)> watch;
};

} // namespace engine::studio::testing
