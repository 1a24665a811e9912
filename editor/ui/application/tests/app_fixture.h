// An application object for tests: a hand-driven clock, and start-ups in an
// isolated data folder (VELMORA_PORTABLE_DIR) with real task lanes, the real
// plug-in registry and real project files.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace editor::ui::test {

// A monotonic clock that moves only when told.
struct ManualClock {
    std::shared_ptr<base::MonotonicInstant> now =
        std::make_shared<base::MonotonicInstant>(base::MonotonicInstant() + std::chrono::hours(1000));

    base::MonotonicNow function() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
    base::MonotonicInstant after(std::chrono::milliseconds by) const { return *now + by; }
};

// The data folder of one test's editor.
struct PortableData {
    test_support::TempDir root{"velmora-app"};
    test_support::ScopedEnv portable{"VELMORA_PORTABLE_DIR", root.path().string()};

    std::filesystem::path plugins() const { return root / "plugins"; }
    // Installs one of the project's test language packages
    // (editor/tests/data/plugins).
    void add_language_package(std::string_view name) const;
};

// Settings for tests: the fixed defaults with the data folder's paths and
// ALSA's null device as the audio output.
settings::AppSettings test_settings(const std::filesystem::path& data_dir);

// An application on a data folder of its own, with the hand-driven clock and
// the test settings, those also taken as already saved. Tests derive their
// fixture from it (beside ::testing::Test).
struct AppOnTestData {
    PortableData data;
    ManualClock clock;
    VelmoraApp app;

    AppOnTestData();
};

// The same, with a headless toolkit whose frames run the application's whole
// window.
struct AppWithFrames {
    PortableData data;
    ManualClock clock;
    test_support::ImGuiHarness ui;
    VelmoraApp app;

    AppWithFrames();
    // One whole frame; what it asked of the window.
    ViewportCommands frame();
};

// No lane runs a job or has one waiting.
bool lanes_idle(const VelmoraApp& app);
// Frames' poll steps until `done` holds (four minutes at most: syncing a
// workspace under the sanitizers on a busy machine takes seconds).
bool poll_until(VelmoraApp& app, const std::function<bool()>& done);
// Until the lanes are idle and no result is held back for the Engine lane.
bool poll_until_idle(VelmoraApp& app);

} // namespace editor::ui::test
