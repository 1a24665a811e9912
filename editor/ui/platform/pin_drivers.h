// Keeps the loaded graphics drivers (Mesa's DRI drivers, Vulkan drivers)
// mapped until the process ends. Their loaders unload them when the display
// connection or the Vulkan instance goes, before exit; what a driver keeps
// for the process's life then points into unmapped code, which leak checks
// cannot name.
#pragma once

namespace editor::ui {

void pin_loaded_drivers();

} // namespace editor::ui
