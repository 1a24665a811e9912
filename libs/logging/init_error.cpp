/*
 * Builds the error's message list, the failed step first and its cause second. Paths pass through
 * a lossy UTF-8 conversion, as their bytes need not be valid text.
 */
#include "logging/init_error.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace logging {

std::vector<std::string> InitError::messages() const {
    switch (kind) {
    case Kind::CreateDirectory:
        return {fmt::format("create diagnostic log directory {}", base::utf8_lossy(path.native())),
                source.message};
    case Kind::OpenFile:
        return {fmt::format("open diagnostic log {}", base::utf8_lossy(path.native())), source.message};
    case Kind::AlreadyInstalled:
        // Path and source are not used for this kind.
        break;
    }
    return {"failed to install the process-wide log subscriber",
            "a process-wide log subscriber is already installed"};
}

} // namespace logging
