// Start-up decides whether the first-run wizard opens: it does when the
// runtime library or an installed voice model is missing, over a fresh
// portable data folder.
#include "editor/setup/tests/setup_test_catalogs.h"
#include "editor/ui/application/tests/app_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;

struct SetupAtStartRow {
    const char* name;
    bool runtime;
    bool model;
    bool wizard_open;
};

TEST(SetupOpenAtStart, TheWizardOpensUnlessBothRuntimeAndModelAreInstalled) {
    const std::vector<SetupAtStartRow> rows = {
        {"nothing installed", false, false, true},
        {"runtime only", true, false, true},
        {"model only", false, true, true},
        {"both", true, true, false},
    };
    const models::ModelMetadata& voice = models::default_model();
    for (const SetupAtStartRow& row : rows) {
        SCOPED_TRACE(row.name);
        test::PortableData data;
        const settings::AppSettings settings = test::test_settings(data.root.path());
        if (row.runtime) {
            fs::create_directories(settings.runtime_directory);
            test_support::write_file(fs::path(settings.runtime_directory) / "libonnxruntime.so", "ELF");
        }
        if (row.model) {
            setup::setup_test::install_test_model(fs::path(settings.models_directory) / voice.id,
                                                  voice.version);
        }
        const auto app = VelmoraApp::with_settings(settings, std::nullopt);
        EXPECT_EQ(app->setup_open, row.wizard_open);
        // The wizard and the model window start on the catalogue's default.
        EXPECT_EQ(app->model_choice, models::default_model_index());
        EXPECT_EQ(app->setup.selected_models, std::set<std::string>{voice.id});
        EXPECT_TRUE(app->setup.pending_models.empty());
    }
}

} // namespace
} // namespace editor::ui
