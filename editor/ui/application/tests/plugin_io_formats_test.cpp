// The application's list of plug-in score formats, rebuilt with every
// refresh of its language engine from the registry it holds.

#include "editor/im_export/tests/plugin_packages.h"
#include "editor/ui/application/tests/app_fixture.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

std::vector<std::string> app_format_labels(const VelmoraApp& app) {
    std::vector<std::string> labels;
    for (const im_export::PluginIoFormat& format : app.plugin_io_formats) {
        labels.push_back(format.id + " " + format.label);
    }
    return labels;
}

TEST(AppPluginIoFormats, ListedAfterEveryRegistryLoad) {
    test::PortableData data;
    data.add_language_package("lang.vi.test");
    im_export::testing::write_demo_format_package(data.plugins() / "fmt-demo");
    auto app = VelmoraApp::with_settings(test::test_settings(data.root.path()), AppStart{});
    EXPECT_EQ(app_format_labels(*app), std::vector<std::string>{"fmt.demo.notes Demo notes"});
    ASSERT_EQ(app->plugin_io_formats.size(), 1u);
    EXPECT_EQ(app->plugin_io_formats[0].package_dir, data.plugins() / "fmt-demo");

    // A package installed later appears once the registry is loaded again
    // and the engine refreshed; labels order the list.
    im_export::testing::write_plugin_package(
        data.plugins() / "fmt-sheet", im_export::testing::plugin_io_manifest("fmt.sheet", "exporter"),
        R"js(plugin({id: "fmt.sheet", name: "A sheet", role: "exporter", onExport() { return "sheet"; }});)js");
    const AppPaths paths = AppPaths::discover();
    app->plugins_ui.reload(paths);
    app->reload_language_engine(paths);
    EXPECT_EQ(app_format_labels(*app),
              (std::vector<std::string>{"fmt.sheet A sheet", "fmt.demo.notes Demo notes"}));
}

} // namespace
} // namespace editor::ui
