// A job's surroundings for tests that call a job routine directly: an engine
// slot, a cancel level and a progress channel whose messages the test reads.
#pragma once

#include "base/channel.h"
#include "editor/workers/jobs/run_io_job.h"

#include <atomic>
#include <vector>

namespace editor::workers::testing {

struct JobContextFixture {
    EngineSlot slot;
    std::atomic<std::uint8_t> cancel_level{0};
    std::pair<base::Sender<IoProgress>, base::Receiver<IoProgress>> channel =
        base::make_channel<IoProgress>();
    JobContext context{7, slot, cancel_level, channel.first};

    // Every progress message sent so far.
    std::vector<IoProgress> drain() {
        std::vector<IoProgress> out;
        while (auto message = channel.second.try_recv()) {
            out.push_back(std::move(*message));
        }
        return out;
    }
};

} // namespace editor::workers::testing
