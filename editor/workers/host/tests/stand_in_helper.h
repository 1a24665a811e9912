// A stand-in dialog program for tests: a folder on PATH holding a "zenity" or
// "kdialog" script that records its argument vector and answers as the test
// says, a display name, and no reachable session bus (so the portal is never
// asked).
#pragma once

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace editor::workers::testing {

struct StandInHelper {
    test_support::TempDir dir{"velmora-dialog"};
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path record = dir / "argv";
    test_support::ScopedEnv path{"PATH", bin.string()};
    test_support::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
    test_support::ScopedEnv display{"DISPLAY", ":71"};
    test_support::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};

    // `tools`: programs the test itself runs (oracles such as sqlite3), kept
    // reachable as links in the PATH folder.
    explicit StandInHelper(std::initializer_list<const char*> tools = {}) {
        std::filesystem::create_directories(bin);
        for (const char* tool : tools) {
            std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, bin / tool);
        }
    }

    // A program `name` that records its arguments, writes `out` and `err`
    // (no single quotes in either) and ends with `ending`, a shell command
    // such as "exit 0".
    void install(const std::string& name, const std::string& out, const std::string& err = "",
                 const std::string& ending = "exit 0") {
        const std::filesystem::path program = bin / name;
        test_support::write_file(program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() +
                                              "'\nprintf '%s' '" + out + "'\nprintf '%s' '" + err +
                                              "' >&2\n" + ending + "\n");
        ::chmod(program.c_str(), 0755);
    }

    // zenity choosing `chosen`, or dismissed.
    void choose(const std::filesystem::path& chosen) { install("zenity", chosen.string() + "\n"); }
    void dismiss() { install("zenity", "", "", "exit 1"); }

    // The arguments of the last run, program name excluded.
    std::vector<std::string> recorded() const {
        const std::string text = test_support::read_file(record);
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
            args.push_back(text.substr(start, nul - start));
            start = nul + 1;
        }
        return args;
    }
};

} // namespace editor::workers::testing
