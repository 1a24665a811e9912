// Plug-in packages from tests/data/packages copied into a fresh data
// directory's "plugins" folder, so tests can add links and files around them.
#pragma once

#include "editor/paths.h"
#include "test_support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace editor::plugins::test {

struct PluginsFolder {
    test_support::TempDir temp{"velmora-plugins"};
    AppPaths paths;

    PluginsFolder();
    std::filesystem::path plugins() const { return paths.data_dir / "plugins"; }
    // Copies the fixture package `name` to plugins/`as` (default: `name`).
    std::filesystem::path add(std::string_view name, std::string_view as = {});
    // Copies the package folder `source` (another folder's fixture) to
    // plugins/`as` (default: its own name).
    std::filesystem::path add_package(const std::filesystem::path& source, std::string_view as = {});
    void add_all(std::initializer_list<std::string_view> names);
    // plugins/`name`: an enabled hook package "hook.`name`" whose bundle
    // describes itself, with the `fs` table `fs_lines` (TOML lines) and the
    // files `sparse` (path in the package, size) of zero bytes taking no disk.
    std::filesystem::path
    add_hook(std::string_view name, std::string_view fs_lines,
             std::initializer_list<std::pair<std::string_view, std::uint64_t>> sparse = {});
};

std::filesystem::path fixture_package(std::string_view name);

} // namespace editor::plugins::test
