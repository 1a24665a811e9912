/*
 * Pins the exact wording of set-up failures, for each kind of error, as a list running from the
 * failed step to its cause. The two file-system kinds take their second message from the stored
 * error, while the already-installed kind uses fixed text and needs neither path nor source.
 */
#include "logging/init_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace logging {
namespace {

TEST(InitErrorTest, MessagesNameTheStepThenItsCause) {
    // EACCES is 13 on Linux, which is where the "(os error 13)" in the expected texts comes from.
    const base::IoError denied = base::io_error_from_errno(EACCES);
    struct Case {
        InitError error;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {{InitError::Kind::CreateDirectory, "/data/diagnostics/logs", denied},
         {"create diagnostic log directory /data/diagnostics/logs", "Permission denied (os error 13)"}},
        {{InitError::Kind::OpenFile, "/data/diagnostics/logs/velmora-2026-12-12_18-09-49.log.zst", denied},
         {"open diagnostic log /data/diagnostics/logs/velmora-2026-12-12_18-09-49.log.zst",
          "Permission denied (os error 13)"}},
        // Bytes of a path that are not UTF-8 show as U+FFFD.
        {{InitError::Kind::OpenFile, "/data/l\xff.log.zst", denied},
         {"open diagnostic log /data/l\xef\xbf\xbd.log.zst", "Permission denied (os error 13)"}},
        {{InitError::Kind::AlreadyInstalled, {}, {}},
         {"failed to install the process-wide log subscriber",
          "a process-wide log subscriber is already installed"}},
    };
    for (const Case& c : cases) {
        // Non-fatal, so the remaining cases still run; the path tells which one failed.
        EXPECT_EQ(c.error.messages(), c.messages) << c.error.path;
    }
}

} // namespace
} // namespace logging
