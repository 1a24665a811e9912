#include "editor/ui/application/velmora_app.h"

namespace editor::ui {

VelmoraApp VelmoraApp::with_settings(settings::AppSettings settings,
                                     std::optional<std::filesystem::path> project_path) {
    VelmoraApp app;
    app.settings = std::move(settings);
    app.project_path = std::move(project_path);
    return app;
}

} // namespace editor::ui
