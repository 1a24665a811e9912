#include "editor/plugins/store/tests/package_fixtures.h"
#include "test_support/build_paths.h"

#include <gtest/gtest.h>

namespace editor::plugins::test {

namespace fs = std::filesystem;

std::filesystem::path fixture_package(std::string_view name) {
    return fs::path(VELMORA_SOURCE_DIR) / "editor/plugins/store/tests/data/packages" / name;
}

PluginsFolder::PluginsFolder() {
    paths.data_dir = temp / "data";
    paths.config_dir = temp / "config";
    fs::create_directories(plugins());
}

fs::path PluginsFolder::add(std::string_view name, std::string_view as) {
    return add_copy(fixture_package(name), as.empty() ? name : as);
}

fs::path PluginsFolder::add_copy(const fs::path& source, std::string_view as) {
    const fs::path target = plugins() / as;
    std::error_code error;
    fs::copy(source, target, fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << source << ": " << error.message();
    return target;
}

void PluginsFolder::add_all(std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        add(name);
    }
}

} // namespace editor::plugins::test
