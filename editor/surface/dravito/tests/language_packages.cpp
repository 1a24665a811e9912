/*
 * Finds the language packages in the source tree and copies them into a test's plugins folder.
 * add_any_package builds on add_language_package, then writes a manifest of its own to the copied
 * package's plugin.toml.
 */
#include "editor/surface/dravito/tests/language_packages.h"

#include "test_support/build_paths.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::surface::dravito::test {

namespace fs = std::filesystem;

fs::path language_package(std::string_view name) {
    return fs::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins" / name;
}

fs::path add_language_package(plugins::test::PluginsFolder& folder, std::string_view name,
                              std::string_view as) {
    return folder.add_package(language_package(name), as.empty() ? name : as);
}

fs::path add_any_package(plugins::test::PluginsFolder& folder, std::string_view id, int order, bool enabled) {
    // An empty id would make add_language_package fall back to "lang-any", so the folder is called
    // "empty-id" while the manifest still says id = "".
    const fs::path dir = add_language_package(folder, "lang-any", id.empty() ? "empty-id" : id);
    test_support::write_file(
        dir / "plugin.toml",
        fmt::format("id = \"{}\"\nrole = \"language\"\norder = {}\nenabled_by_default = {}\n", id, order,
                    enabled ? "true" : "false"));
    return dir;
}

std::string sha256sum(const fs::path& path) {
    const auto result = test_support::run({"sha256sum", path.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // The tool prints 64 hex digits before the file name.
    return result.out.substr(0, 64);
}

} // namespace editor::surface::dravito::test
