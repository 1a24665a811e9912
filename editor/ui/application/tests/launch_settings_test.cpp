// The settings a launch starts with, and what the window is told of them:
// docking values that were not finite took their defaults.
#include "editor/held_numbers.h"
#include "editor/ui/application/run_gui.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::ui {
namespace {

TEST(LaunchSettings, NumbersThatTookTheirDefaultsAreTold) {
    test_support::TempDir dir{"velmora-launch"};
    test_support::ScopedEnv portable{"VELMORA_PORTABLE_DIR", dir.path().string()};
    std::filesystem::create_directories(dir / "config");
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"(seek_dock_px: NaN, auto_follow_dock: -inf)", {"Settings: " + held_numbers_notice(2)}},
        {"(seek_dock_px: 12.0, auto_follow_dock: 0.3)", {}},
    };
    for (const auto& [text, warnings] : cases) {
        test_support::write_file(dir / "config" / "settings.ron", text);
        const GuiLaunch launch = launch_with_settings();
        EXPECT_EQ(launch.warnings, warnings) << text;
        EXPECT_EQ(launch.settings.seek_dock_px, text.starts_with("(seek_dock_px: NaN") ? 10.0f : 12.0f);
    }
}

} // namespace
} // namespace editor::ui
