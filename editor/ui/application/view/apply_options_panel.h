// The apply options: how far a Plan-mode phoneme override or a Timing-mode
// boundary edit reaches (the focused note alone, or the matching notes of
// the voice), edited by two panels shown in the action bar's apply combo box
// or in its more-actions menu. The timing panel also carries the phone-split
// switch of the active voice's language package.
#pragma once

#include "editor/phoneme/apply_scope.h"
#include "editor/ui/application/velmora_app.h"

#include <string>
#include <string_view>

namespace editor::ui {

// Both option sets start here: matching notes, with the same length, and
// whatever their neighbours sing.
inline constexpr phoneme::ApplyOptions kInitialApplyOptions{phoneme::ApplyScope::Same, false, false, true};

// "apply-focused" or "apply-same".
std::string_view apply_scope_message(phoneme::ApplyScope scope);

// The closed combo box's text and the menu's label: "{}: {}" of
// "action-bar-apply" and the scope's text.
std::string apply_options_title(settings::UiLanguage language, phoneme::ApplyScope scope);

// The plan panel: the two scopes, the always-ticked "apply-phrase-forced"
// box, and the three match boxes, disabled (keeping their values) unless
// the scope is Same. Edits the plan options in place.
void show_plan_apply_options(VelmoraApp& app);

// The same for the timing options, with "apply-phrase-phone-forced", then
// the phone-split switch labelled by the language package.
void show_timing_apply_options(VelmoraApp& app);

} // namespace editor::ui
