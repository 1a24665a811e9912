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
    return settings::AppSettings::defaults_for(2, data_dir);
}

} // namespace editor::ui::test
