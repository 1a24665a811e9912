// A stand-in program, first on PATH for the life of the object, that writes
// the arguments of each run to a record file: for checking what the code
// under test starts ("xdg-open", "zenity", ...) without the real program.
//
//   test_support::RecordingProgram opener("xdg-open");
//   open_web_address("https://example.org");
//   EXPECT_EQ(opener.wait_for_record(), "1\nhttps://example.org\n");
#pragma once

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class RecordingProgram {
public:
    explicit RecordingProgram(const std::string& name);

    // The last run's record: its argument count, then each argument, one a
    // line. Waits up to ten seconds for a run; "" when none came.
    std::string wait_for_record() const;
    // Whether a run was recorded, without waiting.
    bool ran() const;
    // Forgets the recorded run.
    void clear();

private:
    TempDir bin_{"velmora-recording"};
    std::filesystem::path record_;
    std::optional<ScopedEnv> path_;
};

} // namespace test_support
