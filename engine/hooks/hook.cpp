/*
 * Turns millisecond settings into whole frame counts: 14 gives 1, 15 gives 2.
 */
#include "engine/hooks/hook.h"

#include "base/numeric.h"

#include <cmath>

namespace engine::hooks {

std::size_t ms_to_frames(float ms) {
    return base::saturating_cast<std::size_t>(std::round(ms / 10.0f));
}

} // namespace engine::hooks
