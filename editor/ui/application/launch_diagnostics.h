// The support diagnostics report of `velmora --diagnostics`, filled from the
// settings in effect for this launch and a fresh discovery of the
// application directories.
#pragma once

#include "editor/diagnostics/support_report.h"
#include "editor/paths.h"
#include "editor/ui/shell/settings/app_settings.h"

namespace editor::ui {

// The runtime keys stay null until installed runtimes are looked up; the
// model keys come from the settings' default model folder when it is set.
SupportDiagnostics launch_diagnostics(const settings::AppSettings& settings, const AppPaths& paths);

} // namespace editor::ui
