// The independent peer of the editor's ends of the engine conversation: a
// Python script (run by Debian's python3) that reads or writes studio frames.
#pragma once

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <csignal>
#include <string>
#include <vector>

namespace editor::engine_client::testing {

// Both programs ignore SIGPIPE, so that writing to a gone child is an error value.
inline void ignore_sigpipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

// The command line of the peer in `mode` ("read-requests", "write-events").
inline std::vector<std::string> studio_peer(const char* mode) {
    return {test_support::kPython3,
            std::string(VELMORA_SOURCE_DIR) + "/editor/engine_client/tests/data/studio_peer.py", mode};
}

} // namespace editor::engine_client::testing
