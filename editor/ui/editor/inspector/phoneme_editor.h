// The phoneme override editor of the inspector: the phones a note sings as
// chips, with a badge telling whether they come from the note's override;
// while editing, a text field, the palette and the buttons that apply the
// override to the note or its phrase, reset it to the automatic phones or
// cancel.
#pragma once

#include "editor/phoneme/apply_scope.h"
#include "editor/phoneme/phone_timing.h"
#include "editor/score/note.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/editor/inspector/inspector_document.h"
#include "editor/ui/inspector/inspector_state.h"

#include <cstdint>
#include <optional>
#include <span>

namespace editor::ui {

// What the user did in the editor in one frame (at most one thing).
enum class PhonemeAction : std::uint8_t { Edit, Typed, Apply, ApplyPhrase, ResetAuto, Cancel };

// Carries out `action` for `note` (a copy of the selected note): opens the
// editor with the override (else the shown phones joined by ","), writes
// the trimmed buffer (none when blank) into the note or into every note of
// `targets`, resets the override, or closes the editor. A phrase apply
// counts the targets with timing boundary offsets into
// `state.phoneme_boundary_notes` when there are any. True when the document
// changed.
bool carry_out_phoneme_action(PhonemeAction action, InspectorDocument& document, const score::Note& note,
                              const phoneme::DisplayPlan& plan, std::span<const score::NoteId> targets,
                              InspectorState& state);

// The editor for `note`; true when the document changed.
bool show_phoneme_editor(settings::UiLanguage language, InspectorDocument& document, const score::Note& note,
                         std::optional<std::span<const phoneme::PhoneEvent>> events,
                         phoneme::ApplyOptions apply_scope, InspectorState& state);

} // namespace editor::ui
