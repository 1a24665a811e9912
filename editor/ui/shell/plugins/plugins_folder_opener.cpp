#include "editor/ui/shell/plugins/plugins_folder_opener.h"

#include "base/child_process.h"
#include "editor/plugins/store/plugin_state_file.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace editor::ui {

std::optional<pid_t> open_plugins_folder(const AppPaths& paths) {
    const std::filesystem::path folder = plugins::plugins_dir(paths);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored); // mode 0777 before the umask
    auto child = base::ChildProcess::spawn({"xdg-open", folder.string()}, base::current_environment());
    if (!child) {
        return std::nullopt;
    }
    const pid_t pid = child->pid();
    // A waitpid on this one child only: the engine child's own waits stay
    // undisturbed, which SIGCHLD set to SIG_IGN would break.
    try {
        std::thread([opener = std::move(*child)]() mutable { (void)opener.wait(); }).detach();
    } catch (const std::system_error&) {
        return std::nullopt; // the child was killed and reaped with its handle
    }
    return pid;
}

} // namespace editor::ui
