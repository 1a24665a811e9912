/*
 * Finds the hook packages in the source tree, copies them into a test's plugins folder and looks
 * up their records in a loaded registry.
 */
#include "editor/plugins/host/tests/hook_packages.h"

#include "test_support/build_paths.h"

#include <gtest/gtest.h>

namespace editor::plugins::test {

std::filesystem::path hook_package(std::string_view name) {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/plugins/host/tests/data/packages" / name;
}

void add_hook_packages(PluginsFolder& folder, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        folder.add_package(hook_package(name));
    }
}

const PluginRecord* find_record(const PluginRegistry& registry, std::string_view id) {
    for (const PluginRecord& record : registry.records) {
        if (record.manifest.id == id) {
            return &record;
        }
    }
    // Does not end the test, so callers must check the returned pointer before they use it.
    ADD_FAILURE() << "no record " << id;
    return nullptr;
}

} // namespace editor::plugins::test
