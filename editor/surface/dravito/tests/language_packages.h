// The project's language packages for tests (editor/tests/data/plugins),
// installed into a fresh plugins folder.
#pragma once

#include "editor/plugins/store/tests/package_fixtures.h"

#include <filesystem>
#include <string_view>

namespace editor::surface::dravito::test {

std::filesystem::path language_package(std::string_view name);

// Copies the package `name` to plugins/`as` (default: `name`).
std::filesystem::path add_language_package(plugins::test::PluginsFolder& folder, std::string_view name,
                                           std::string_view as = {});

// The "lang-any" package installed as plugins/`id` under a manifest of its
// own: that id, the language role, `order`, enabled or not.
std::filesystem::path add_any_package(plugins::test::PluginsFolder& folder, std::string_view id,
                                      int order = 100, bool enabled = true);

// sha256sum's digest of a file.
std::string sha256sum(const std::filesystem::path& path);

} // namespace editor::surface::dravito::test
