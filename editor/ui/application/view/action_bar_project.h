// The project cluster at the bar's right end (save, undo, redo, bake, more
// actions) and the more-actions menu: the Editing section (apply options
// and the timing resets), the Timeline section of a bar that is not Wide,
// and the Project section.
#pragma once

#include "editor/score/score_document.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/application/view/action_bar.h"

namespace editor::ui {

// The more-actions popup's toolkit id, derived under the cluster's area.
inline constexpr const char* kMoreActionsPopup = "##action_bar_more";

// Which sections the menu shows for a mode and width class.
struct MoreActionsSections {
    bool editing = false;       // Plan when not Wide, Timing always
    bool apply_panel = false;   // inside Editing, when not Wide
    bool timing_resets = false; // inside Editing, in Timing mode
    bool timeline = false;      // when not Wide
    bool project = true;        // always

    friend bool operator==(const MoreActionsSections&, const MoreActionsSections&) = default;
};
MoreActionsSections more_actions_sections(EditorMode mode, ActionBarWidth width);

// The reset of the focused boundary is offered while the roll has a
// focused boundary whose note exists and whose offset there is not 0.
bool can_reset_focused_timing(const VelmoraApp& app);
// The reset of every timing edit is offered while any note has a nudge or
// a boundary offset other than 0.
bool can_reset_all_timing(const score::ScoreDocument& document);

// One undo step each: the focused boundary's offset back to 0; every
// note's nudge to 0 and its boundary offsets emptied.
void reset_focused_timing(VelmoraApp& app);
void reset_all_timing(VelmoraApp& app);

// Fills the current window (the bar's project child area); its more-actions
// menu holds what a left area laid out for `left_width` leaves out.
void show_project_cluster(VelmoraApp& app, ActionBarWidth width, ActionBarWidth left_width,
                          float content_width);

} // namespace editor::ui
