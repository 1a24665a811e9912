#include "editor/setup/readiness_watch.h"

#include "base/descriptor_io.h"
#include "base/white_space.h"
#include "editor/models/installed_model.h"
#include "editor/setup/setup_readiness.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace editor::setup {

namespace {

namespace fs = std::filesystem;

// What the wizard's pages take from the disk.
struct DiskLook {
    SetupReadiness ready;
    std::vector<bool> installed; // each catalogue model, in catalogue order

    friend bool operator==(const DiskLook&, const DiskLook&) = default;
};

DiskLook look(const settings::AppSettings& folders, const runtime::RuntimeCatalog& runtimes,
              const models::ModelCatalog& voices) {
    DiskLook seen{readiness(folders, runtimes, voices), {}};
    const fs::path models_dir(base::trim_white_space(folders.models_directory));
    for (const models::ModelMetadata& model : voices.models) {
        seen.installed.push_back(models::model_path(models_dir, model).has_value());
    }
    return seen;
}

// The folders whose entries a look reads: the runtimes folder and the active
// runtime's folder in it, the models folder (as the readiness and as the
// installed list take it) and each catalogue model's folder in it.
std::vector<fs::path> looked_folders(const settings::AppSettings& folders,
                                     const models::ModelCatalog& voices) {
    const fs::path runtime_dir(folders.runtime_directory);
    std::vector<fs::path> looked{runtime_dir, runtime_dir / folders.active_runtime};
    for (const fs::path& models_dir :
         {fs::path(folders.models_directory), fs::path(base::trim_white_space(folders.models_directory))}) {
        looked.push_back(models_dir);
        for (const models::ModelMetadata& model : voices.models) {
            looked.push_back(models_dir / model.id);
        }
    }
    return looked;
}

// The folder when it is there, else its nearest parent that is: the entry
// that brings the folder shows there first.
fs::path nearest_present(fs::path folder) {
    std::error_code error;
    while (!fs::is_directory(folder, error)) {
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) {
            return parent.empty() ? fs::path(".") : parent;
        }
        folder = std::move(parent);
    }
    return folder;
}

// Entries made, removed, renamed, written and closed, or given new modes or
// times, and the watched folder itself removed or renamed. A write in
// progress wakes nobody: the close that ends it does.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A fresh inotify instance over the looked-at folders, each missing one by
// its nearest present parent; none when the system gives no instance or
// refuses a watch (its watch limit, a folder gone in between), and the
// watch then looks again after an interval.
base::UniqueFd watch_folders(const std::vector<fs::path>& folders) {
    base::UniqueFd notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify) {
        return {};
    }
    for (const fs::path& folder : folders) {
        if (::inotify_add_watch(notify.get(), nearest_present(folder).c_str(), kFolderEvents) < 0) {
            return {};
        }
    }
    return notify;
}

// The least time between two looks.
constexpr std::chrono::milliseconds kLeastGap{250};

// Waits until `stop` is readable, `notify` has an event, or `timeout` passes
// (none: no limit). A descriptor of -1 is not waited on.
void wait_for(int stop, int notify, std::optional<std::chrono::milliseconds> timeout) {
    pollfd polled[2] = {{stop, POLLIN, 0}, {notify, POLLIN, 0}};
    const int limit = timeout ? static_cast<int>(std::clamp<long long>(timeout->count(), 0, INT_MAX)) : -1;
    (void)::poll(polled, 2, limit);
}

void watch(const std::stop_token& stop, const settings::AppSettings& folders,
           const runtime::RuntimeCatalog& runtimes, const models::ModelCatalog& voices,
           const std::function<void()>& changed, std::chrono::milliseconds interval, DiskLook last) {
    // The stop wakes the waits through an eventfd; without one, a wait ends
    // each interval to ask.
    const base::UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const std::stop_callback on_stop(stop, [fd = stop_fd.get()] {
        if (fd >= 0) {
            const std::uint64_t one = 1;
            (void)::write(fd, &one, sizeof one);
        }
    });
    const std::vector<fs::path> looked = looked_folders(folders, voices);
    std::chrono::steady_clock::time_point next_look = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        // A change made while the folders are watched anew is seen by the
        // look after it, and every later one wakes the wait below.
        const base::UniqueFd notify = watch_folders(looked);
        // A program that writes in a watched folder again and again wakes
        // the watch at most four times a second.
        const auto early =
            std::chrono::ceil<std::chrono::milliseconds>(next_look - std::chrono::steady_clock::now());
        if (early.count() > 0) {
            wait_for(stop_fd.get(), -1, early);
            if (stop.stop_requested()) {
                return;
            }
        }
        next_look = std::chrono::steady_clock::now() + kLeastGap;
        DiskLook now = look(folders, runtimes, voices);
        if (now != last) {
            changed();
            last = std::move(now);
        }
        // With every folder watched, the watch sleeps until the disk or
        // the stop wakes it; else it looks again after the interval.
        const bool sleeps = notify && stop_fd;
        wait_for(stop_fd.get(), notify.get(), sleeps ? std::nullopt : std::optional(interval));
    }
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
    thread_ = std::jthread([folders = std::move(folders), first = std::move(first), &runtimes, &voices,
                            changed = std::move(changed), interval](std::stop_token stop) mutable {
        watch(stop, folders, runtimes, voices, changed, interval, std::move(first));
    });
}

bool ReadinessWatch::watches(const settings::AppSettings& settings) const {
    return settings.runtime_directory == runtime_directory_ && settings.active_runtime == active_runtime_ &&
           settings.models_directory == models_directory_;
}

} // namespace editor::setup
