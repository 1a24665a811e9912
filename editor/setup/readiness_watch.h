// Watches the folders that the setup readiness reads, from a thread of its
// own, while the setup wizard is open. The window draws no frame without
// input, so a runtime or a voice model put in place by hand would show only
// at the next pointer move; the watch takes the folders' stamps every
// interval and calls `changed` (a repaint request, safe from any thread) when
// they moved since its last look, or while they are too recent to tell a
// later change apart. A quiet folder asks for nothing.
//
//   std::optional<ReadinessWatch> watch;
//   if (wizard_open && !(watch && watch->watches(settings)))
//       watch.emplace(settings, runtime::catalog(), models::catalog(), [&] { repaint.request(); });
//   if (!wizard_open) watch.reset(); // stops and joins the thread
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/settings/app_settings.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace editor::setup {

class ReadinessWatch {
public:
    // The catalogues outlive the watch.
    ReadinessWatch(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                   const models::ModelCatalog& voices, std::function<void()> changed,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(500));

    // Whether it watches the folders of `settings`.
    bool watches(const settings::AppSettings& settings) const;

private:
    std::string runtime_directory_;
    std::string active_runtime_;
    std::string models_directory_;
    std::jthread thread_;
};

} // namespace editor::setup
