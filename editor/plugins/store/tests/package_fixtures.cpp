/*
 * Puts packages on disk for the loader tests, by copying a stored package or by writing a small
 * hook package from text. The constructor points the paths into a temporary folder and creates the
 * plugins folder, which must exist before a package is copied into it. The functions that add one
 * package return its folder, so a test can then change files in it.
 */
#include "editor/plugins/store/tests/package_fixtures.h"
#include "test_support/build_paths.h"
#include "test_support/file_writes.h"

#include <fmt/format.h>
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
    return add_package(fixture_package(name), as);
}

fs::path PluginsFolder::add_package(const fs::path& source, std::string_view as) {
    const fs::path target = plugins() / (as.empty() ? source.filename() : fs::path(as));
    std::error_code error;
    // Existing files are not overwritten, so adding a package twice under one name reports an
    // error. It is recorded as a test failure, and the path is returned all the same.
    fs::copy(source, target, fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << source << ": " << error.message();
    return target;
}

void PluginsFolder::add_all(std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        add(name);
    }
}

fs::path PluginsFolder::add_hook(std::string_view name, std::string_view fs_lines,
                                 std::initializer_list<std::pair<std::string_view, std::uint64_t>> sparse) {
    const fs::path dir = plugins() / name;
    fs::create_directories(dir);
    // `[fs]` comes last so that the caller's lines fall into that table.
    test_support::write_file(dir / "plugin.toml",
                             fmt::format("id = \"hook.{}\"\nrole = \"hook\"\nstage = \"post_pitch\"\n"
                                         "enabled_by_default = true\n[fs]\n{}",
                                         name, fs_lines));
    test_support::write_file(dir / "plugin.iife.js",
                             fmt::format("plugin({{id: \"hook.{}\", role: \"hook\", stage: \"post_pitch\", "
                                         "postPitch() {{}}}});\n",
                                         name));
    // Runs after the manifest and bundle are written, so a sparse file may take the place of
    // either: passing `plugin.iife.js` gives an entry of the wanted size.
    for (const auto& [path, size] : sparse) {
        test_support::make_sparse_file(dir / path, size);
    }
    return dir;
}

} // namespace editor::plugins::test
