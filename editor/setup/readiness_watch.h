// Watches what the setup wizard shows from the disk, from a thread of its
// own, while the wizard is open. The window draws no frame without input, so
// a runtime or a voice model put in place by hand, or a voice's "info.toml"
// fixed in place, would show only at the next pointer move; the watch looks
// again (the readiness, and which catalogue models are installed complete,
// as the wizard's pages take them) when the disk tells it of a change in the
// folders a look reads, and calls `changed` (a repaint request, safe from
// any thread) when that differs from its last look. No folder time is
// trusted: an edit in place that moves none ends with a close, and that is
// the change it hears of. A disk that shows the same asks for nothing.
//
// An idle editor with the wizard open so wakes for nothing: a wake costs a
// loaded machine far more than the look itself. Where the system gives no
// change notices (its watch limit reached), the watch looks every
// `interval` instead.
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
                   std::chrono::milliseconds interval = std::chrono::seconds(2));

    // Whether it watches the folders of `settings`.
    bool watches(const settings::AppSettings& settings) const;

private:
    std::string runtime_directory_;
    std::string active_runtime_;
    std::string models_directory_;
    std::jthread thread_;
};

} // namespace editor::setup
