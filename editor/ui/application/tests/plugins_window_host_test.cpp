// The plug-ins window in the frame: its registry loaded on first show, a
// rescan queued on the real task lanes or its refusal shown, and changed
// plug-ins carried into the language engine and the previews by mode.
#include "editor/ui/application/plugins_window_host.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/workers/jobs/job_catalogue.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

struct PluginsWindowHost : ::testing::Test, test::AppOnTestData {
    void SetUp() override {
        app.plugins_ui.reload(AppPaths::discover()); // no packages yet
    }
    void show_curve() {
        app.f0_vis = render_data::RenderedF0::from_hz({220.0f, 221.0f}).value();
        test::AppFlags::f0_vis_stale(app) = false;
    }
};

TEST_F(PluginsWindowHost, TheWindowLoadsTheRegistryOnFirstShowOnly) {
    data.add_language_package("lang.vi.test");
    shell::PluginsUiState fresh;
    app.plugins_ui.registry = fresh.registry;
    app.plugins_ui.loaded = false;
    app.plugins_open = true;
    test_support::ImGuiHarness ui;
    ui.frame([&](const FrameInput&) { host_plugins_window(app); });
    EXPECT_TRUE(app.plugins_ui.loaded);
    ASSERT_EQ(app.plugins_ui.current().records.size(), 1u);
    EXPECT_NE(ui.drawn_text().find("lang.vi.test"), std::string::npos) << ui.drawn_text();

    // Loaded already: a package added since shows only after a rescan.
    data.add_language_package("lang-any");
    ui.frame([&](const FrameInput&) { host_plugins_window(app); });
    EXPECT_EQ(app.plugins_ui.current().records.size(), 1u);

    // Closed: nothing is drawn.
    app.plugins_open = false;
    ui.frame([&](const FrameInput&) { host_plugins_window(app); });
    EXPECT_EQ(ui.drawn_text().find("lang.vi.test"), std::string::npos);
}

TEST_F(PluginsWindowHost, ARescanIsQueuedOrItsRefusalShown) {
    const AppPaths paths = AppPaths::discover();
    app.status = "before";
    apply_plugins_window_result(app, paths, true, false);
    const workers::TaskLane lane = workers::catalogue_entry(workers::job::RescanPlugins{paths}).lane;
    EXPECT_EQ(app.status, workers::lane_unavailable_message(lane)) << "no lanes are running";

    app.io = workers::IoWorker::spawn();
    app.status = "before";
    apply_plugins_window_result(app, paths, true, false);
    EXPECT_EQ(app.status, "before");
    EXPECT_EQ(app.io.coordinator.records.size(), 1u);
}

TEST_F(PluginsWindowHost, ChangedPluginsReloadTheLanguageEngineThenMarkByMode) {
    data.add_language_package("lang.vi.test");
    const AppPaths paths = AppPaths::discover();
    app.plugins_ui.reload(paths);
    ASSERT_TRUE(app.language_choices.empty());

    // Plan mode: the sound and a shown curve go stale; nothing is armed.
    show_curve();
    app.set_sound_current(true);
    apply_plugins_window_result(app, paths, false, true);
    EXPECT_EQ(app.language_choices,
              (std::vector<PluginControlChoice>{{"lang.vi.test", "Vietnamese (test)"}}));
    EXPECT_TRUE(app.status.starts_with("Language module - lang.vi.test")) << app.status;
    EXPECT_TRUE(app.f0_vis_stale());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_EQ(app.edit_revision, 0u);
    EXPECT_FALSE(app.preview_due.pitch_due);

    // Without a curve there is none to mark.
    app.f0_vis.reset();
    apply_plugins_window_result(app, paths, false, true);
    EXPECT_FALSE(app.f0_vis_stale());

    // Pitch mode: the pitch effects are refreshed.
    app.mode = EditorMode::Pitch;
    show_curve();
    apply_plugins_window_result(app, paths, false, true);
    EXPECT_EQ(app.edit_revision, 1u);
    EXPECT_TRUE(app.preview_due.pitch_due);
    EXPECT_TRUE(app.f0_vis_stale());

    // Nothing reported, nothing done.
    app.status = "kept";
    apply_plugins_window_result(app, paths, false, false);
    EXPECT_EQ(app.status, "kept");
    EXPECT_EQ(app.edit_revision, 1u);
}

} // namespace
} // namespace editor::ui
