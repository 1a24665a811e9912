// The cancellation flags of the studio server's running jobs, by job id.
//
// The server loop registers a request's token while its handler runs and
// removes it afterwards; the request reader sets the flag of a job the moment
// a CancelJob naming it arrives, while the loop is still busy with that job.
// One mutex guards the map and is held for one insert, remove or
// lookup-and-set only.
#pragma once

#include "engine/output/cancellation.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace engine::studio {

class JobTokens {
public:
    // Registers `token` under `job_id`, replacing an earlier one.
    void insert(const std::string& job_id, const output::CancellationToken& token);
    void remove(const std::string& job_id);
    // Sets the flag of the job's token; false when the job is not running.
    bool cancel(std::string_view job_id);

private:
    std::mutex mutex_;
    std::map<std::string, output::CancellationToken, std::less<>> tokens_;
};

} // namespace engine::studio
