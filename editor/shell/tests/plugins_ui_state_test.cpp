#include "editor/shell/plugins_ui_state.h"

#include "editor/plugins/store/tests/package_fixtures.h"

#include <gtest/gtest.h>

namespace editor {
namespace {

TEST(PluginsUiState, ReloadReadsThePluginsFolderAgain) {
    plugins::test::PluginsFolder folder;
    folder.add("lang-vi");
    PluginsUiState state;
    EXPECT_FALSE(state.registry_loaded);
    EXPECT_TRUE(state.current().records.empty());

    state.reload(folder.paths);
    ASSERT_TRUE(state.registry_loaded);
    ASSERT_EQ(state.current().records.size(), 1u);
    const auto first = state.registry;

    // A package added on disk is seen after the next reload, though the
    // process-wide cache still held the first registry.
    folder.add("hook-smooth");
    EXPECT_EQ(plugins::load_registry(folder.paths), first);
    state.reload(folder.paths);
    EXPECT_EQ(state.current().records.size(), 2u);
    EXPECT_EQ(first->records.size(), 1u) << "a registry handed out stays as it was";
}

} // namespace
} // namespace editor
