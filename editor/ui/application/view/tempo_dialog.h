// The tempo edit dialog: one tempo anchor of the tempo map, changed to a
// new tempo or removed, with every note kept at its wall-clock time. The
// frame hands it a working copy of the pending request each frame and acts
// on the button pressed; the dialog itself changes nothing but the copy.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"

#include <cstdint>
#include <string>

namespace editor::ui {

enum class TempoEditAction : std::uint8_t { None, Apply, Remove, Cancel };

inline constexpr double kTempoDialogMinBpm = 20.0;
inline constexpr double kTempoDialogMaxBpm = 400.0;

// The bar the anchor lies in, counted from 1: tick / ticks_per_bar + 1.
// Without ticks in a bar (a ppq or a meter of 0) every tick is in bar 1.
std::uint64_t tempo_anchor_bar(std::uint32_t tick, std::uint64_t ticks_per_bar);

// The document's ticks per bar, ppq x beats per bar, without overflow.
std::uint64_t tempo_ticks_per_bar(std::uint32_t ppq, std::uint32_t time_beats);

// "tempo-anchor-bpm-at-tick" with the tick and its bar, in `language`.
std::string tempo_anchor_label(settings::UiLanguage language, std::uint32_t tick,
                               std::uint64_t ticks_per_bar);

// Remove is offered for every anchor but the one at tick 0.
inline bool tempo_anchor_removable(std::uint32_t tick) {
    return tick != 0;
}

// "Tempo anchor at tick {} -> {} BPM", the tempo rounded to the nearest
// whole number, a tie to the even one.
std::string tempo_applied_status(std::uint32_t tick, double bpm);
inline constexpr const char* kTempoRemovedStatus = "Tempo anchor removed";

// The window titled by "tempo-anchor-title", centred on the display and
// unmovable, for one frame: the label, the tempo field bound to
// `working.bpm` (20 to 400, " BPM"), and Apply, Remove (not at tick 0) and
// Cancel. Returns the button pressed, None without one.
TempoEditAction show_tempo_dialog(TempoAnchorRequest& working, std::uint64_t ticks_per_bar,
                                  settings::UiLanguage language);

} // namespace editor::ui
