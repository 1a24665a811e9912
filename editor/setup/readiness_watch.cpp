#include "editor/setup/readiness_watch.h"

#include "base/white_space.h"
#include "editor/models/installed_model.h"
#include "editor/setup/setup_readiness.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace editor::setup {

namespace {

// What the wizard's pages take from the disk.
struct DiskLook {
    SetupReadiness ready;
    std::vector<bool> installed; // each catalogue model, in catalogue order

    friend bool operator==(const DiskLook&, const DiskLook&) = default;
};

DiskLook look(const settings::AppSettings& folders, const runtime::RuntimeCatalog& runtimes,
              const models::ModelCatalog& voices) {
    DiskLook seen{readiness(folders, runtimes, voices), {}};
    const std::filesystem::path models_dir(base::trim_white_space(folders.models_directory));
    for (const models::ModelMetadata& model : voices.models) {
        seen.installed.push_back(models::model_path(models_dir, model).has_value());
    }
    return seen;
}

} // namespace

ReadinessWatch::ReadinessWatch(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                               const models::ModelCatalog& voices, std::function<void()> changed,
                               std::chrono::milliseconds interval)
    : runtime_directory_(settings.runtime_directory), active_runtime_(settings.active_runtime),
      models_directory_(settings.models_directory) {
    settings::AppSettings folders;
    folders.runtime_directory = runtime_directory_;
    folders.active_runtime = active_runtime_;
    folders.models_directory = models_directory_;
    // Taken here, before the caller's next readiness, so that no change
    // falls between the two unseen.
    DiskLook first = look(folders, runtimes, voices);
    thread_ = std::jthread([folders = std::move(folders), last = std::move(first), &runtimes, &voices,
                            changed = std::move(changed), interval](std::stop_token stop) mutable {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        for (;;) {
            // Sleeps the interval, or until the watch is dropped.
            wake.wait_for(lock, stop, interval, [] { return false; });
            if (stop.stop_requested()) {
                return;
            }
            DiskLook now = look(folders, runtimes, voices);
            if (now != last) {
                changed();
                last = std::move(now);
            }
        }
    });
}

bool ReadinessWatch::watches(const settings::AppSettings& settings) const {
    return settings.runtime_directory == runtime_directory_ && settings.active_runtime == active_runtime_ &&
           settings.models_directory == models_directory_;
}

} // namespace editor::setup
