// The inspector's host: the body of the inspector panel. It keeps the
// document as it was before the inspector ran, draws the inspector, and
// turns what the inspector reports into undo entries, change flags, preset
// jobs and preview refreshes; then it posts a pending phoneme-override
// notice to the render log and lists the warnings.
#pragma once

#include "editor/ui/application/pitch_effect_snapshot.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/editor/inspector/inspector_args.h"

#include <string_view>

namespace editor::ui {

// The render log line for a phoneme override that changed notes with
// timing boundaries; "{}" is the number of notes.
inline constexpr std::string_view kOverrideNoticeFormat =
    "phoneme override changed {} note(s) with timing boundaries; the next preview may reassociate or drop "
    "those offsets";

// The inspector panel's content below its splitter: a vertical scroll area
// holding host_inspector.
void host_inspector_panel(VelmoraApp& app);

// One frame of the inspector in the current window.
void host_inspector(VelmoraApp& app);

// The voice the inspector edits: the cast of the active channel, the first
// cast when that channel has none.
const score::VocalCast& inspector_active_cast(const score::ScoreDocument& document);

// Queues the preset job of a menu entry of the inspector; a refused
// submission shows in the status line.
void submit_preset_action(VelmoraApp& app, PresetAction action);

// The effects of an inspector edit: one undo entry holding `before`, the
// change flags, and a pitch refresh when the active voice's pitch effects
// differ from `effects`, else a new phone plan.
void apply_inspector_edit(VelmoraApp& app, DocumentSnapshot before, const PitchEffectSnapshot& effects);

// Moves a pending phoneme-override notice into the render log as a warning.
void post_override_notice(VelmoraApp& app);

} // namespace editor::ui
