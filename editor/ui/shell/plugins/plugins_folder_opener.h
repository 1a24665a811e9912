// Opening the plug-ins folder in the desktop's file manager.
#pragma once

#include "editor/paths.h"

#include <optional>
#include <sys/types.h>

namespace editor::ui {

// Creates data_dir/plugins with its parents (errors ignored) and starts
// "xdg-open" on it from PATH, streams inherited. The child is reaped by a
// thread of its own, so the caller never waits and no zombie stays. Its
// process id, or none when it could not be started.
std::optional<pid_t> open_plugins_folder(const AppPaths& paths);

} // namespace editor::ui
