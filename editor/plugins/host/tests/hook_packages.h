// The post-pitch hook packages of these tests (tests/data/packages), loaded
// through the real registry from a fresh plugins folder.
#pragma once

#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/tests/package_fixtures.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace editor::plugins::test {

// tests/data/packages/`name` of this folder.
std::filesystem::path hook_package(std::string_view name);

// Copies the hook packages `names` into `folder`.
void add_hook_packages(PluginsFolder& folder, std::initializer_list<std::string_view> names);

// The record of `id`; fails the test and returns nothing when absent.
const PluginRecord* find_record(const PluginRegistry& registry, std::string_view id);

} // namespace editor::plugins::test
