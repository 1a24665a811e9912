#include "editor/setup/readiness_watch.h"

#include "editor/setup/setup_readiness.h"

#include <condition_variable>
#include <mutex>

namespace editor::setup {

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
    std::vector<FolderStamp> first = readiness_stamps(folders, runtimes, voices);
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
            std::vector<FolderStamp> now = readiness_stamps(folders, runtimes, voices);
            if (!same_stamps(last, now) || !stamps_settled(now)) {
                changed();
            }
            last = std::move(now);
        }
    });
}

bool ReadinessWatch::watches(const settings::AppSettings& settings) const {
    return settings.runtime_directory == runtime_directory_ && settings.active_runtime == active_runtime_ &&
           settings.models_directory == models_directory_;
}

} // namespace editor::setup
