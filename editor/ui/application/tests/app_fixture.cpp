#include "editor/ui/application/tests/app_fixture.h"

#include "test_support/build_paths.h"

#include <gtest/gtest.h>

namespace editor::ui::test {

void PortableData::add_language_package(std::string_view name) const {
    std::error_code error;
    std::filesystem::create_directories(plugins(), error);
    std::filesystem::copy(std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins" / name,
                          plugins() / name, std::filesystem::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
}

settings::AppSettings test_settings(const std::filesystem::path& data_dir) {
    settings::AppSettings settings = settings::AppSettings::defaults_for(2, data_dir);
    // ALSA's own "null" device: a real output that plays into nothing.
    settings.audio_device = "null";
    return settings;
}

} // namespace editor::ui::test
