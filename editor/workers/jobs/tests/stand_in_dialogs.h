// The dialogs of the jobs under test, answered by a stand-in zenity first on
// PATH: each dialog takes the next answer the test queued (a chosen path, an
// OK, or a dismissal when none is left) and leaves its argument vector for
// the test to read. No session bus is reachable, so the portal is never
// asked.
#pragma once

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::workers::testing {

class StandInDialogs {
public:
    StandInDialogs();

    // The next dialog answers with `path` (an empty one for an OK).
    void choose(const std::filesystem::path& path);
    void confirm() { choose({}); }
    // The next dialog is dismissed (also what happens when nothing is queued).
    void dismiss();
    // The next dialog stays open until release(); a test raises a cancel
    // meanwhile.
    void hold_next();
    void release();

    // The argument vectors of the dialogs shown so far, in order.
    std::vector<std::vector<std::string>> shown() const;

private:
    test_support::TempDir dir_{"velmora-dialogs"};
    std::filesystem::path bin_ = dir_ / "bin";
    test_support::ScopedEnv path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
    test_support::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()};
    test_support::ScopedEnv display_{"DISPLAY", ":71"};
    test_support::ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
    int queued_ = 0;
};

} // namespace editor::workers::testing
