// The support diagnostics report of `velmora --diagnostics`, filled from the
// settings in effect for this launch and a fresh discovery of the
// application directories.
#pragma once

#include "editor/diagnostics/support_report.h"
#include "editor/paths.h"
#include "editor/settings/app_settings.h"

namespace editor::ui {

// The runtime keys come from the installed runtime whose id is the settings'
// active runtime; the model keys from the settings' default model folder
// when it is set, else from the catalogue's default model when installed.
diagnostics::SupportDiagnostics launch_diagnostics(const settings::AppSettings& settings,
                                                   const AppPaths& paths);

} // namespace editor::ui
