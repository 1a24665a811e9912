/*
 * Test and script meet only in files of the temporary directory, numbered by dialog from 1. Each
 * run of the script raises the count, records its arguments, waits while its hold file exists,
 * then prints its answer file or exits 1. The test numbers answers separately in queued_, so the
 * two stay in step only if every dialog shown has had its own choose() or dismiss().
 */
#include "editor/workers/jobs/tests/stand_in_dialogs.h"

#include <sys/stat.h>

namespace editor::workers::testing {

namespace fs = std::filesystem;

StandInDialogs::StandInDialogs() {
    fs::create_directories(bin_);
    const fs::path program = bin_ / "zenity";
    test_support::write_file(dir_ / "count", "0\n");
    test_support::write_file(program, "#!/bin/sh\n"
                                      "PATH=/usr/bin:/bin\n"
                                      "d='" +
                                          dir_.path().string() +
                                          "'\n"
                                          "n=$(($(cat \"$d/count\") + 1))\n"
                                          "echo $n > \"$d/count\"\n"
                                          "printf '%s\\0' \"$@\" > \"$d/argv.$n\"\n"
                                          "while [ -e \"$d/hold.$n\" ]; do sleep 0.02; done\n"
                                          "[ -e \"$d/answer.$n\" ] || exit 1\n"
                                          "cat \"$d/answer.$n\"\n");
    ::chmod(program.c_str(), 0755);
}

void StandInDialogs::choose(const fs::path& path) {
    ++queued_;
    // An empty path still creates the file, and its existence alone makes the script succeed.
    test_support::write_file(dir_ / ("answer." + std::to_string(queued_)), path.native());
}

void StandInDialogs::dismiss() {
    // Uses up a number without an answer file, so that dialog exits 1.
    ++queued_;
}

void StandInDialogs::hold_next() {
    // Call this before queuing the held dialog's answer: with queued_ at 1, it holds dialog 2.
    test_support::write_file(dir_ / ("hold." + std::to_string(queued_ + 1)), "");
}

void StandInDialogs::release() {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
        if (entry.path().filename().native().starts_with("hold.")) {
            fs::remove(entry.path());
        }
    }
}

std::vector<std::vector<std::string>> StandInDialogs::shown() const {
    std::vector<std::vector<std::string>> dialogs;
    for (int n = 1; fs::exists(dir_ / ("argv." + std::to_string(n))); ++n) {
        const std::string text = test_support::read_file(dir_ / ("argv." + std::to_string(n)));
        std::vector<std::string> args;
        std::size_t start = 0;
        // Each argument ends in a NUL, so spaces and newlines survive: "a\0b\0" gives a and b.
        for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
            args.push_back(text.substr(start, nul - start));
            start = nul + 1;
        }
        dialogs.push_back(std::move(args));
    }
    return dialogs;
}

} // namespace editor::workers::testing
