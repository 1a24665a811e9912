// The model sections the editor wants resident and the ones that are: one
// record per (track, section) desired and one per loaded section. It starts
// empty; the residency requests fill it.
#pragma once

namespace engine::studio {

struct ModelLifecycleQueue {};

} // namespace engine::studio
