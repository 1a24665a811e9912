// Plug-in packages from tests/data/packages copied into a fresh data
// directory's "plugins" folder, so tests can add links and files around them.
#pragma once

#include "editor/paths.h"
#include "test_support/temp_dir.h"

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace editor::plugins::test {

struct PluginsFolder {
    test_support::TempDir temp{"velmora-plugins"};
    AppPaths paths;

    PluginsFolder();
    std::filesystem::path plugins() const { return paths.data_dir / "plugins"; }
    // Copies the fixture package `name` to plugins/`as` (default: `name`).
    std::filesystem::path add(std::string_view name, std::string_view as = {});
    // Copies the package folder `source` to plugins/`as`.
    std::filesystem::path add_copy(const std::filesystem::path& source, std::string_view as);
    void add_all(std::initializer_list<std::string_view> names);
};

std::filesystem::path fixture_package(std::string_view name);

} // namespace editor::plugins::test
