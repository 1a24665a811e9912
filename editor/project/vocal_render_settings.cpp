/*
 * Starts from the struct's default member values and sets just the worker count, at least one.
 */
#include "editor/project/vocal_render_settings.h"

#include <algorithm>

namespace editor::project {

VocalRenderSettings VocalRenderSettings::cpu(std::size_t threads) {
    VocalRenderSettings settings;
    settings.threads = std::max<std::size_t>(threads, 1);
    return settings;
}

} // namespace editor::project
