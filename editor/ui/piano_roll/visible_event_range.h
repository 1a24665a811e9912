// The phones of a voice that can touch a horizontal pixel interval of the
// roll: what the phone bar, the timing lanes and the pitch overlays walk.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/score_document.h"

#include <cstddef>
#include <span>
#include <utility>

namespace editor::ui {

// A half-open index range (first, end) of `events` (in time order) that can
// touch [left - margin, right + margin] on the roll's axis whose grid starts
// at `left`: the leading events that end at or before the left bound are
// skipped except the last of them (one extra on the left), and the events
// that start after the right bound are cut. (0, 0) for no events; empty
// (first == end) when nothing can touch.
std::pair<std::size_t, std::size_t> visible_event_range(std::span<const phoneme::PhoneEvent> events,
                                                        const score::ScoreDocument& document, float left,
                                                        float right, float scroll_x, float zoom,
                                                        float margin);

} // namespace editor::ui
