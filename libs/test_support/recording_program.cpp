/*
 * Creates a shell script in a temporary folder at the front of PATH, so that code starting the
 * named program runs the script instead. The script leaves its arguments in a file, and the other
 * methods only look for, read or delete that file.
 */
#include "test_support/recording_program.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test_support {

namespace fs = std::filesystem;

RecordingProgram::RecordingProgram(const std::string& name) : record_(bin_ / "record.txt") {
    const fs::path program = bin_ / name;
    // Written aside and renamed, so that a reader never sees half a record.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record_.string() + ".tmp\"\nmv \"" +
                            record_.string() + ".tmp\" \"" + record_.string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // Declared last, `path_` is destroyed first: PATH is restored before the folder it names is
    // removed.
    path_.emplace("PATH", bin_.path().string() + ":" + (old ? old : "/usr/bin:/bin"));
}

std::string RecordingProgram::wait_for_record() const {
    // 1000 sleeps of 10 ms make the ten seconds; a record already there returns at once.
    for (int i = 0; i < 1000 && !fs::exists(record_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(record_) ? read_file(record_) : std::string();
}

bool RecordingProgram::ran() const {
    return fs::exists(record_);
}

void RecordingProgram::clear() {
    std::error_code ignored;
    fs::remove(record_, ignored);
}

} // namespace test_support
