// An application object for tests: a hand-driven clock, and start-ups in an
// isolated data folder (VELMORA_PORTABLE_DIR) with real task lanes, the real
// plug-in registry and real project files.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <chrono>
#include <filesystem>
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

} // namespace editor::ui::test
